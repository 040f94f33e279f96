#pragma once
// Speaking boards: enrolment on first contact, pairing codes the board reads out, binding a
// board to the signed-in user, and what a bound board may read about its owner.

#include <optional>
#include <string>
#include <vector>

#include "auth/repository.h"
#include "core/clock.h"
#include "db/database.h"

namespace lumo::server::devices {

inline constexpr Millis kCodeLifetime = 10 * 60 * 1000;
inline constexpr int kCodeDigits = 6;
inline constexpr std::size_t kMaxNameLength = 40;  // code points

struct Limits {
    // Wrong pairing codes within `window`: per user and per client address. With at most a
    // few hundred live codes among a million, a guesser needs years at this pace.
    int maxFailuresPerUser = 10;
    int maxFailuresPerAddress = 50;
    Millis window = 15 * 60 * 1000;
    // New boards from one address per hour.
    int maxEnrolmentsPerAddress = 30;
    Millis enrolWindow = 3600 * 1000;
};

struct Device {
    std::string deviceId;
    std::optional<std::string> name;
    std::optional<UserId> owner;
};

struct Credentials {
    std::string deviceId;
    std::string secret;  // handed out once; only its hash is kept
};

struct PairingCode {
    std::string code;
    Millis expiresAt = 0;
};

class DeviceService {
public:
    DeviceService(db::Database& db, const Clock& clock, auth::AuthRepository& events, Limits limits = {});

    // A new board; 429 when one address enrols too many. `name` is trimmed, empty as none.
    Credentials enrol(const std::optional<std::string>& name, const std::string& address);
    // The board these credentials belong to, or nullopt.
    std::optional<Device> authenticate(const std::string& deviceId, const std::string& secret);
    // A fresh code for the board; the board's earlier code stops working.
    PairingCode issueCode(const std::string& deviceId);
    // Binds the board whose live code this is to `user` and uses the code up. Throws
    // HttpError: 400 invalid_code, 409 device_taken, 429 rate_limited.
    Device bind(UserId user, const std::string& code, const std::string& address);
    std::vector<Device> devicesOf(UserId user);
    // False when the board is not the user's.
    bool unbind(UserId user, const std::string& deviceId);

private:
    void throttle(UserId user, const std::string& address);
    void recordFailure(UserId user, const std::string& address);

    db::Database& _db;
    const Clock& _clock;
    auth::AuthRepository& _events;
    Limits _limits;
};

// "Authorization: Device <deviceId>:<secret>"; nullopt when absent or malformed.
std::optional<std::pair<std::string, std::string>> deviceCredentials(const std::string& header);

}  // namespace lumo::server::devices
