#include "auth/service.h"

#include <stdexcept>

#include "auth/totp.h"
#include "http/message.h"

namespace lumo::server::auth {

using http::HttpError;

std::optional<std::string> normaliseEmail(std::string_view email) {
    auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!email.empty() && isSpace(email.front())) email.remove_prefix(1);
    while (!email.empty() && isSpace(email.back())) email.remove_suffix(1);
    if (email.size() < 3 || email.size() > 254) return std::nullopt;
    std::string out;
    for (char c : email) {
        const auto u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7f) return std::nullopt;
        out.push_back(static_cast<char>(u < 0x80 ? std::tolower(u) : u));
    }
    const auto at = out.find('@');
    if (at == std::string::npos || at == 0 || out.find('@', at + 1) != std::string::npos || at > 64)
        return std::nullopt;
    const std::string domain = out.substr(at + 1);
    if (domain.size() < 3 || domain.find('.') == std::string::npos || domain.front() == '.' ||
        domain.back() == '.' || domain.find("..") != std::string::npos)
        return std::nullopt;
    return out;
}

static std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool passwordLongEnough(std::string_view password) { return codePoints(password) >= 6; }

static constexpr std::size_t kMaxPasswordBytes = 4096;

AuthService::AuthService(db::Database& db, const Clock& clock, HashLimits limits, const crypto::SecretBox& secrets,
                         RateLimit rateLimit)
    : _repo(db), _clock(clock), _hasher(limits), _secrets(secrets), _rateLimit(rateLimit) {}

std::string AuthService::issueToken(UserId user) {
    const auto token = crypto::base64url(crypto::randomBytes(32));
    _repo.insertSession(crypto::sha256Hex(token), user, _clock.now());
    return token;
}

std::string AuthService::registerUser(const std::string& emailIn, const std::string& password) {
    const auto email = normaliseEmail(emailIn);
    if (!email) throw HttpError(400, "invalid_email");
    if (!passwordLongEnough(password)) throw HttpError(400, "weak_password");
    if (password.size() > kMaxPasswordBytes) throw HttpError(400, "bad_request");
    if (_repo.findByEmail(*email)) throw HttpError(409, "email_taken");
    const auto hash = _hasher.hash(password);
    UserId id = 0;
    try {
        id = _repo.insertUser(*email, hash, false, _clock.now());
    } catch (const std::exception& e) {
        // Two registrations of one address at once: the second loses at the unique index.
        if (db::isUniqueViolation(e)) throw HttpError(409, "email_taken");
        throw;
    }
    return issueToken(id);
}

void AuthService::recordFailure(const std::string& account, const std::string& address) {
    const auto now = _clock.now();
    _repo.addFailure("account", account, now, now - _rateLimit.window);
    if (!address.empty()) _repo.addFailure("address", address, now, now - _rateLimit.window);
}

std::string AuthService::login(const std::string& emailIn, const std::string& password,
                               const std::optional<std::string>& code, const std::string& clientAddress) {
    // Unparseable addresses are still counted, under their trimmed text.
    const auto email = normaliseEmail(emailIn).value_or(emailIn.substr(0, 254));
    const auto since = _clock.now() - _rateLimit.window;
    if (_repo.countFailures("account", email, since) >= _rateLimit.maxPerAccount ||
        (!clientAddress.empty() && _repo.countFailures("address", clientAddress, since) >= _rateLimit.maxPerAddress))
        throw HttpError(429, "rate_limited");

    const auto user = password.size() <= kMaxPasswordBytes ? _repo.findByEmail(email) : std::nullopt;
    // An unknown account costs one hash check too, so timing does not tell them apart.
    const bool passwordOk = _hasher.verify(user ? user->passwordHash : _hasher.dummyHash(), password) && user;
    if (!passwordOk) {
        recordFailure(email, clientAddress);
        throw HttpError(401, "invalid_credentials");
    }

    if (user->totpSealed) {
        const std::string given = code.value_or("");
        if (given.empty()) throw HttpError(401, "2fa_required");
        const auto secretText = _secrets.open(*user->totpSealed);
        const auto secret = secretText ? crypto::fromBase32(*secretText) : std::nullopt;
        if (!secret) throw std::runtime_error("stored two-factor secret cannot be read");
        const auto step = matchTotp(*secret, given, _clock.now(), user->totpLastStep);
        if (!step || !_repo.useTotpStep(user->id, *step)) {
            recordFailure(email, clientAddress);
            throw HttpError(401, "invalid_2fa");
        }
    }

    _repo.clearFailures("account", email);
    if (_hasher.needsRehash(user->passwordHash)) _repo.updatePasswordHash(user->id, _hasher.hash(password));
    return issueToken(user->id);
}

std::optional<UserId> AuthService::authenticate(const std::string& token) {
    if (token.empty() || token.size() > 128) return std::nullopt;
    const auto hash = crypto::sha256Hex(token);
    const auto session = _repo.findSession(hash);
    if (!session) return std::nullopt;
    const auto now = _clock.now();
    if (now - session->lastUsedAt > kSessionIdleLimit) {
        _repo.deleteSession(hash);
        return std::nullopt;
    }
    // Refreshing at most hourly keeps a read-only request from writing every time.
    if (now - session->lastUsedAt > 3600 * 1000) _repo.touchSession(hash, now);
    return session->userId;
}

void AuthService::logout(const std::string& token) { _repo.deleteSession(crypto::sha256Hex(token)); }

UserRow AuthService::requireUser(const std::string& emailIn) {
    const auto email = normaliseEmail(emailIn);
    if (!email) throw std::runtime_error("not an e-mail address: " + emailIn);
    auto user = _repo.findByEmail(*email);
    if (!user) throw std::runtime_error("no account with e-mail " + *email);
    return *user;
}

std::optional<UserRow> AuthService::findUser(const std::string& emailIn) {
    const auto email = normaliseEmail(emailIn);
    return email ? _repo.findByEmail(*email) : std::nullopt;
}

UserId AuthService::createUser(const std::string& emailIn, const std::string& password, bool teacher) {
    const auto email = normaliseEmail(emailIn);
    if (!email) throw std::runtime_error("not an e-mail address: " + emailIn);
    if (!passwordLongEnough(password)) throw std::runtime_error("the password needs at least 6 characters");
    if (_repo.findByEmail(*email)) throw std::runtime_error("an account with this e-mail already exists");
    return _repo.insertUser(*email, _hasher.hash(password), teacher, _clock.now());
}

void AuthService::resetPassword(const std::string& email, const std::string& password) {
    const auto user = requireUser(email);
    if (!passwordLongEnough(password)) throw std::runtime_error("the password needs at least 6 characters");
    _repo.updatePasswordHash(user.id, _hasher.hash(password));
    _repo.deleteSessionsOf(user.id);
    _repo.clearFailures("account", user.email);
}

std::string AuthService::enableTwoFactor(const std::string& email) {
    const auto user = requireUser(email);
    const auto secret = crypto::base32(crypto::randomBytes(20));
    _repo.setTotp(user.id, _secrets.seal(secret));
    return secret;
}

void AuthService::disableTwoFactor(const std::string& email) {
    const auto user = requireUser(email);
    _repo.setTotp(user.id, std::nullopt);
}

void AuthService::setTeacher(const std::string& email, bool teacher) {
    const auto user = requireUser(email);
    _repo.setTeacher(user.id, teacher);
}

}  // namespace lumo::server::auth
