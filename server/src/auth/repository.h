#pragma once
// Users, sessions and failed sign-ins. Parameterised SQL only.

#include <optional>
#include <string>

#include "core/clock.h"
#include "core/config.h"
#include "db/database.h"

namespace lumo::server::auth {

struct UserRow {
    UserId id = 0;
    std::string email;
    std::string passwordHash;
    bool isTeacher = false;
    std::optional<std::string> totpSealed;  // the TOTP secret, encrypted
    std::optional<long long> totpLastStep;
};

struct SessionRow {
    UserId userId = 0;
    Millis lastUsedAt = 0;
};

class AuthRepository {
public:
    explicit AuthRepository(db::Database& db) : _db(db) {}

    std::optional<UserRow> findByEmail(const std::string& email);
    std::optional<UserRow> findById(UserId id);
    // Throws a unique-violation error when the e-mail is taken.
    UserId insertUser(const std::string& email, const std::string& passwordHash, bool teacher, Millis now);
    void updatePasswordHash(UserId id, const std::string& hash);
    void setTotp(UserId id, const std::optional<std::string>& sealedSecret);
    // Records the step as used; false when it (or a later one) already was.
    bool useTotpStep(UserId id, long long step);
    void setTeacher(UserId id, bool teacher);

    void insertSession(const std::string& tokenHash, UserId user, Millis now);
    std::optional<SessionRow> findSession(const std::string& tokenHash);
    void touchSession(const std::string& tokenHash, Millis now);
    void deleteSession(const std::string& tokenHash);
    void deleteSessionsOf(UserId user);

    int countFailures(const std::string& scope, const std::string& subject, Millis since);
    // How many failures since `since`, and when the latest was (0 when none).
    std::pair<int, Millis> failureStats(const std::string& scope, const std::string& subject, Millis since);
    void addFailure(const std::string& scope, const std::string& subject, Millis now, Millis pruneBefore);
    void clearFailures(const std::string& scope, const std::string& subject);

    bool isKnownAddress(UserId user, const std::string& address);
    void rememberAddress(UserId user, const std::string& address, Millis now);

private:
    std::optional<UserRow> findWhere(const std::string& column, const std::string* text, const UserId* id);
    db::Database& _db;
};

}  // namespace lumo::server::auth
