#pragma once
// Accounts, sign-in (with TOTP two-factor), bearer sessions and the failed-sign-in limit.

#include <optional>
#include <string>

#include "auth/passwords.h"
#include "auth/repository.h"
#include "core/clock.h"
#include "core/crypto.h"

namespace lumo::server::auth {

struct RateLimit {
    int maxPerAccount = 10;
    // Higher: a classroom behind one address shares it.
    int maxPerAddress = 50;
    Millis window = 15 * 60 * 1000;
};

inline constexpr Millis kSessionIdleLimit = 30LL * 24 * 3600 * 1000;

// Trimmed and lower-cased (ASCII), or nullopt when it does not look like an address.
std::optional<std::string> normaliseEmail(std::string_view email);
// Minimum 6 characters (code points), at most 1024.
bool passwordLongEnough(std::string_view password);

class AuthService {
public:
    AuthService(db::Database& db, const Clock& clock, HashLimits limits, const crypto::SecretBox& secrets,
                RateLimit rateLimit = {});

    // Both answer a new bearer token or throw HttpError with the client's codes.
    std::string registerUser(const std::string& email, const std::string& password);
    std::string login(const std::string& email, const std::string& password, const std::optional<std::string>& code,
                      const std::string& clientAddress);

    // The owner of a live token; refreshes its idle timer.
    std::optional<UserId> authenticate(const std::string& token);
    void logout(const std::string& token);

    // For the admin command. Each throws std::runtime_error with a readable message.
    UserId createUser(const std::string& email, const std::string& password, bool teacher);
    void resetPassword(const std::string& email, const std::string& password);  // ends all sessions
    std::string enableTwoFactor(const std::string& email);                       // the base32 secret
    void disableTwoFactor(const std::string& email);
    void setTeacher(const std::string& email, bool teacher);
    std::optional<UserRow> findUser(const std::string& email);

    AuthRepository& repository() { return _repo; }

private:
    std::string issueToken(UserId user);
    UserRow requireUser(const std::string& email);
    void recordFailure(const std::string& account, const std::string& address);

    AuthRepository _repo;
    const Clock& _clock;
    PasswordHasher _hasher;
    const crypto::SecretBox& _secrets;
    RateLimit _rateLimit;
};

}  // namespace lumo::server::auth
