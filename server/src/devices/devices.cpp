/*
 * Keeps board records and pairing codes in the database and rate-limits enrolment and code
 * guessing through failure events counted in the auth repository. A board enrols once and receives
 * an id and secret, proves itself with them on each call, and asks for a short-lived code. A
 * signed-in user who submits that code becomes the board's owner, and the code is deleted in the
 * same transaction. Failed binds are recorded per user and per address and checked before each
 * attempt, so repeated wrong codes end in 429.
 */
#include "devices/devices.h"

#include <sodium.h>

#include <cstdio>

#include "core/crypto.h"
#include "http/message.h"

namespace lumo::server::devices {

namespace {

constexpr const char* kUserScope = "device_code_user";
constexpr const char* kAddressScope = "device_code_address";
constexpr const char* kEnrolScope = "device_enrol";
constexpr int kCodeAttempts = 32;

std::string trimmed(const std::string& s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx): "café" is 5 bytes and 4 code
// points.
std::size_t codePoints(const std::string& s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

// bound is 10 to the power kCodeDigits, here 1000000; randombytes_uniform draws evenly below it
// and the number is zero-padded, so 42 becomes "000042".
std::string randomCode() {
    std::uint32_t bound = 1;
    for (int i = 0; i < kCodeDigits; ++i) bound *= 10;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*u", kCodeDigits, static_cast<unsigned>(randombytes_uniform(bound)));
    return buf;
}

bool isCode(const std::string& code) {
    if (code.size() != static_cast<std::size_t>(kCodeDigits)) return false;
    for (char c : code)
        if (c < '0' || c > '9') return false;
    return true;
}

// Retry-After is in seconds: the 15-minute window of 900000 ms gives "900".
[[noreturn]] void refuse(Millis window) {
    throw http::HttpError(429, "rate_limited", {{"Retry-After", std::to_string(window / 1000)}});
}

}  // namespace

std::optional<std::pair<std::string, std::string>> deviceCredentials(const std::string& header) {
    constexpr std::string_view scheme = "device ";
    // The scheme matches case-insensitively and the split is at the first colon: "Device
    // board-ab:x:y" gives ("board-ab", "x:y"), while an empty id or secret gives nullopt.
    if (header.size() <= scheme.size()) return std::nullopt;
    for (std::size_t i = 0; i < scheme.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(header[i])) != scheme[i]) return std::nullopt;
    const auto value = trimmed(header.substr(scheme.size()));
    const auto colon = value.find(':');
    if (colon == std::string::npos || colon == 0 || colon + 1 == value.size()) return std::nullopt;
    return std::pair{value.substr(0, colon), value.substr(colon + 1)};
}

DeviceService::DeviceService(db::Database& db, const Clock& clock, auth::AuthRepository& events, Limits limits)
    : _db(db), _clock(clock), _events(events), _limits(limits) {}

Credentials DeviceService::enrol(const std::optional<std::string>& nameIn, const std::string& address) {
    const Millis now = _clock.now();
    // An empty address or a zero limit skips the check. The enrolment is counted before the name
    // is checked, so one refused for an overlong name still counts.
    if (!address.empty() && _limits.maxEnrolmentsPerAddress > 0) {
        if (_events.countFailures(kEnrolScope, address, now - _limits.enrolWindow) >= _limits.maxEnrolmentsPerAddress)
            refuse(_limits.enrolWindow);
        _events.addFailure(kEnrolScope, address, now, now - _limits.enrolWindow);
    }
    std::string name = trimmed(nameIn.value_or(""));
    if (codePoints(name) > kMaxNameLength) throw http::BadRequest("invalid_name");
    // The id is "board-" followed by 12 hex characters from 6 random bytes; the secret is 32
    // random bytes in base64url.
    Credentials c{"board-" + crypto::hex(crypto::randomBytes(6)), crypto::base64url(crypto::randomBytes(32))};
    const auto hash = crypto::sha256Hex(c.secret);
    _db.write([&](soci::session& s) {
        // An empty name is stored as NULL, so authenticate and devicesOf report it as none.
        soci::indicator nameInd = name.empty() ? soci::i_null : soci::i_ok;
        long long at = now;
        s << "insert into devices (device_id, secret_hash, name, created_at) values (:d, :h, :n, :t)",
            soci::use(c.deviceId), soci::use(hash), soci::use(name, nameInd), soci::use(at);
    });
    return c;
}

std::optional<Device> DeviceService::authenticate(const std::string& deviceId, const std::string& secret) {
    return _db.read([&](soci::session& s) -> std::optional<Device> {
        std::string hash, name;
        long long owner = 0;
        soci::indicator nameInd = soci::i_null, ownerInd = soci::i_null;
        s << "select secret_hash, name, user_id from devices where device_id = :d", soci::use(deviceId),
            soci::into(hash), soci::into(name, nameInd), soci::into(owner, ownerInd);
        if (!s.got_data()) return std::nullopt;
        // Compares the stored hash with the hash of the offered secret in constant time; an
        // unknown id and a wrong secret both give nullopt.
        if (!crypto::equalConstantTime(hash, crypto::sha256Hex(secret))) return std::nullopt;
        Device d{deviceId, std::nullopt, std::nullopt};
        if (nameInd == soci::i_ok) d.name = name;
        if (ownerInd == soci::i_ok) d.owner = owner;
        return d;
    });
}

PairingCode DeviceService::issueCode(const std::string& deviceId) {
    const Millis now = _clock.now();
    // Codes are unique among live ones; a clash with another board's code draws again.
    for (int attempt = 0; attempt < kCodeAttempts; ++attempt) {
        PairingCode code{randomCode(), now + kCodeLifetime};
        try {
            _db.write([&](soci::session& s) {
                long long at = now, until = code.expiresAt;
                s << "delete from device_codes where expires_at <= :t or device_id = :d", soci::use(at),
                    soci::use(deviceId);
                s << "insert into device_codes (device_id, code, expires_at) values (:d, :c, :e)",
                    soci::use(deviceId), soci::use(code.code), soci::use(until);
            });
            return code;
        } catch (const std::exception& e) {
            if (!db::isUniqueViolation(e)) throw;
        }
    }
    throw http::HttpError(503, "busy");
}

void DeviceService::throttle(UserId user, const std::string& address) {
    // Only failures inside the window count; the user limit always applies, the address limit only
    // when an address is known.
    const Millis since = _clock.now() - _limits.window;
    if (_events.countFailures(kUserScope, std::to_string(user), since) >= _limits.maxFailuresPerUser)
        refuse(_limits.window);
    if (!address.empty() && _events.countFailures(kAddressScope, address, since) >= _limits.maxFailuresPerAddress)
        refuse(_limits.window);
}

void DeviceService::recordFailure(UserId user, const std::string& address) {
    const Millis now = _clock.now();
    const Millis prune = now - _limits.window;
    _events.addFailure(kUserScope, std::to_string(user), now, prune);
    if (!address.empty()) _events.addFailure(kAddressScope, address, now, prune);
}

Device DeviceService::bind(UserId user, const std::string& codeIn, const std::string& address) {
    // The throttle check comes first, so a user already over the limit is refused before the code
    // is looked at.
    throttle(user, address);
    const auto code = trimmed(codeIn);
    const Millis now = _clock.now();
    std::optional<Device> bound;
    // Input that is not exactly six ASCII digits after trimming never reaches the database, but it
    // still counts as a failure below.
    if (isCode(code)) {
        bound = _db.write([&](soci::session& s) -> std::optional<Device> {
            long long at = now;
            std::string deviceId;
            // Taking the code and binding are one step, so two users cannot both use it.
            s << "delete from device_codes where code = :c and expires_at > :t returning device_id", soci::use(code),
                soci::use(at), soci::into(deviceId);
            // No row means no live code matched: unknown, expired or already used.
            if (!s.got_data()) return std::nullopt;
            long long owner = 0;
            std::string name;
            soci::indicator ownerInd = soci::i_null, nameInd = soci::i_null;
            s << "select user_id, name from devices where device_id = :d", soci::use(deviceId),
                soci::into(owner, ownerInd), soci::into(name, nameInd);
            // Rolls the code back too: the board keeps it until its owner lets go.
            if (ownerInd == soci::i_ok && owner != user) throw http::HttpError(409, "device_taken");
            long long u = user;
            s << "update devices set user_id = :u, bound_at = :t where device_id = :d", soci::use(u), soci::use(at),
                soci::use(deviceId);
            Device d{deviceId, std::nullopt, user};
            if (nameInd == soci::i_ok) d.name = name;
            return d;
        });
    }
    if (!bound) {
        recordFailure(user, address);
        throw http::BadRequest("invalid_code");
    }
    return *bound;
}

std::vector<Device> DeviceService::devicesOf(UserId user) {
    return _db.read([&](soci::session& s) {
        std::vector<Device> out;
        long long u = user;
        soci::rowset<soci::row> rows =
            (s.prepare << "select device_id, name from devices where user_id = :u order by bound_at, device_id",
             soci::use(u));
        for (const auto& row : rows) {
            Device d{row.get<std::string>(0), std::nullopt, user};
            if (row.get_indicator(1) == soci::i_ok) d.name = row.get<std::string>(1);
            out.push_back(std::move(d));
        }
        return out;
    });
}

bool DeviceService::unbind(UserId user, const std::string& deviceId) {
    return _db.write([&](soci::session& s) {
        long long u = user;
        soci::statement st = (s.prepare << "update devices set user_id = null, bound_at = null "
                                           "where device_id = :d and user_id = :u",
                              soci::use(deviceId), soci::use(u));
        // Zero rows are affected when the board is unknown or belongs to someone else or to no
        // one, and unbind then returns false.
        st.execute(true);
        return st.get_affected_rows() > 0;
    });
}

}  // namespace lumo::server::devices
