#pragma once
// Accounts, sign-in (with TOTP two-factor), bearer sessions and the failed-sign-in limit.

#include <algorithm>
#include <optional>
#include <string>

#include "auth/passwords.h"
#include "auth/repository.h"
#include "core/clock.h"
#include "core/crypto.h"

namespace lumo::server::auth {

struct RateLimit {
    // Failed sign-ins of one account from one address: the first few are free, then each
    // further try waits twice as long as the one before, up to maxDelay.
    int freePerPair = 8;
    Millis firstDelay = 1000;
    Millis maxDelay = 15 * 60 * 1000;
    Millis pairMemory = 24LL * 3600 * 1000;  // older failures are forgotten
    // Failures on one account from everywhere, and from one address on every account, within
    // `window`. Neither refuses an address where that account has signed in before, so an
    // attacker cannot keep the owner out, nor a guesser a classroom behind one NAT.
    int maxPerAccount = 20;
    int maxPerAddress = 100;
    Millis window = 15 * 60 * 1000;
    // Sign-ups from one address; 0: no limit.
    int maxSignupsPerAddress = 60;
    Millis signupWindow = 3600 * 1000;

    Millis longestMemory() const { return std::max({pairMemory, window, signupWindow}); }
    // How long the next try of a pair with `failures` recent failures must wait after the last.
    Millis delayAfter(int failures) const;
};

inline constexpr Millis kSessionIdleLimit = 30LL * 24 * 3600 * 1000;

// Trimmed, NFC-normalised and case-folded (the full Unicode folding), or nullopt when it
// does not look like an address.
std::optional<std::string> normaliseEmail(std::string_view email);
// Minimum 6 characters (code points).
bool passwordLongEnough(std::string_view password);
// Too short, only white space, or the account's own e-mail address.
bool passwordTooWeak(std::string_view password, std::string_view normalisedEmail);

class AuthService {
public:
    AuthService(db::Database& db, const Clock& clock, HashLimits limits, const crypto::SecretBox& secrets,
                RateLimit rateLimit = {});

    // Both answer a new bearer token or throw HttpError with the client's codes.
    std::string registerUser(const std::string& email, const std::string& password,
                             const std::string& clientAddress = {});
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
    // The account under its normalised e-mail, or under the lower-cased form older versions stored.
    std::optional<UserRow> findAccount(std::string_view emailIn, const std::string& email);
    // Throws 429 when this try comes too soon.
    void throttle(const std::string& account, const std::string& address, bool knownAddress);
    void recordFailure(const std::string& account, const std::string& address);
    void recordSignup(const std::string& address);

    AuthRepository _repo;
    const Clock& _clock;
    PasswordHasher _hasher;
    const crypto::SecretBox& _secrets;
    RateLimit _rateLimit;
};

}  // namespace lumo::server::auth
