/*
 * Implements sign-up, sign-in, session checks and the account commands used from the command line.
 * E-mail addresses are normalised with ICU: decoded from UTF-8, put in NFC, case-folded, and put
 * in NFC again. Accounts are also looked up under a plainer ASCII-lowercased key. Session tokens
 * are random, and only their SHA-256 hex is stored. Failed sign-ins are recorded under three
 * scopes (account, account-and-address pair, and address); throttle reads these before any
 * password check, applying a growing delay per pair and fixed caps per account and per address
 * when the address is unfamiliar. Sign-ups per address are counted under a fourth scope.
 */
#include "auth/service.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/ustring.h>

#include <stdexcept>

#include "auth/totp.h"
#include "http/message.h"

namespace lumo::server::auth {

using http::HttpError;

namespace {

bool isAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// Strips only single-byte ASCII whitespace, so a multibyte UTF-8 sequence is never cut.
std::string_view trimmedAscii(std::string_view text) {
    while (!text.empty() && isAsciiSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isAsciiSpace(text.back())) text.remove_suffix(1);
    return text;
}

// Decoded, or nullopt when the bytes are not UTF-8.
std::optional<icu::UnicodeString> fromUtf8(std::string_view text) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // A null buffer makes this call only measure the length. U_BUFFER_OVERFLOW_ERROR is then the
    // expected status, and any other failure, such as invalid UTF-8, rejects the input.
    u_strFromUTF8(nullptr, 0, &length, text.data(), static_cast<int32_t>(text.size()), &status);
    if (status != U_BUFFER_OVERFLOW_ERROR && U_FAILURE(status)) return std::nullopt;
    // ICU's fromUTF8 would quietly replace invalid sequences, which is why validity is checked
    // first above.
    return icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
}

// NFC, full case folding, NFC again (folding can leave a string unnormalised).
std::optional<std::string> foldedNfc(const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Normalizer2* nfc = icu::Normalizer2::getNFCInstance(status);
    if (U_FAILURE(status)) return std::nullopt;
    icu::UnicodeString folded = nfc->normalize(text, status);
    // Full folding can change length; for example, "Straße" folds to "strasse".
    folded.foldCase();
    folded = nfc->normalize(folded, status);
    // Checked once here: if the first normalize failed, ICU leaves the status failed and the
    // second call does nothing.
    if (U_FAILURE(status)) return std::nullopt;
    std::string out;
    folded.toUTF8String(out);
    return out;
}

// The shape of an address, on its normalised form.
bool looksLikeEmail(const std::string& email) {
    // These are byte lengths on the UTF-8 form: at most 254 overall and 64 before the '@'.
    if (email.size() < 3 || email.size() > 254) return false;
    for (char c : email) {
        const auto u = static_cast<unsigned char>(c);
        // Rejects control bytes, space and DEL. Bytes at 0x80 or above, which belong to non-ASCII
        // characters, pass.
        if (u <= 0x20 || u == 0x7f) return false;
    }
    const auto at = email.find('@');
    // Requires exactly one '@' with a non-empty part before it.
    if (at == std::string::npos || at == 0 || email.find('@', at + 1) != std::string::npos || at > 64) return false;
    const std::string domain = email.substr(at + 1);
    return domain.size() >= 3 && domain.find('.') != std::string::npos && domain.front() != '.' &&
           domain.back() != '.' && domain.find("..") == std::string::npos;
}

// What older versions stored: trimmed, ASCII letters lower-cased, other bytes as sent.
std::string legacyEmailKey(std::string_view email) {
    std::string out(trimmedAscii(email));
    for (auto& c : out) {
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x80) c = static_cast<char>(std::tolower(u));
    }
    return out;
}

}  // namespace

std::optional<std::string> normaliseEmail(std::string_view email) {
    email = trimmedAscii(email);
    // Bounds the work ICU is given; looksLikeEmail later enforces the 254-byte limit.
    if (email.size() > 1024) return std::nullopt;
    const auto text = fromUtf8(email);
    if (!text) return std::nullopt;
    auto out = foldedNfc(*text);
    if (!out || !looksLikeEmail(*out)) return std::nullopt;
    return out;
}

// Counts bytes that are not UTF-8 continuation bytes (10xxxxxx). "héllo" is 6 bytes but counts as
// 5.
static std::size_t codePoints(std::string_view s) {
    std::size_t n = 0;
    for (unsigned char c : s)
        if ((c & 0xC0) != 0x80) ++n;
    return n;
}

bool passwordLongEnough(std::string_view password) { return codePoints(password) >= 6; }

bool passwordTooWeak(std::string_view password, std::string_view normalisedEmail) {
    if (!passwordLongEnough(password)) return true;
    if (const auto text = fromUtf8(password)) {
        bool blank = true;
        // Walks by code point over the UTF-16 text and stops at the first non-white-space
        // character. A password made only of spaces, tabs or U+3000 counts as weak.
        for (int32_t i = 0; i < text->length() && blank;) {
            const UChar32 c = text->char32At(i);
            blank = u_isUWhiteSpace(c);
            i += U16_LENGTH(c);
        }
        // A password that is not valid UTF-8 skips this check and goes on to the address
        // comparison.
        if (blank) return true;
    }
    // The address itself, however it is cased or padded.
    const auto asEmail = normaliseEmail(password);
    return asEmail && *asEmail == normalisedEmail;
}

Millis RateLimit::delayAfter(int failures) const {
    // Suppose freePerPair is 3, firstDelay is 1000 and maxDelay is 8000. Then failures 3 gives
    // 1000, 4 gives 2000, and 5 gives 4000. The loop stops once maxDelay is reached, so the
    // doubling cannot grow without bound.
    if (failures < freePerPair) return 0;
    Millis delay = firstDelay;
    for (int i = freePerPair; i < failures && delay < maxDelay; ++i) delay *= 2;
    return std::min(delay, maxDelay);
}

// Longer passwords are refused at registration and treated as an unknown account at sign-in.
static constexpr std::size_t kMaxPasswordBytes = 4096;

AuthService::AuthService(db::Database& db, const Clock& clock, HashLimits limits, const crypto::SecretBox& secrets,
                         RateLimit rateLimit)
    : _repo(db), _clock(clock), _hasher(limits), _secrets(secrets), _rateLimit(rateLimit) {}

std::string AuthService::issueToken(UserId user) {
    // 32 random bytes, base64url-encoded. The client holds the only copy of the raw token; the
    // database stores its SHA-256 hex.
    const auto token = crypto::base64url(crypto::randomBytes(32));
    _repo.insertSession(crypto::sha256Hex(token), user, _clock.now());
    return token;
}

std::optional<UserRow> AuthService::findAccount(std::string_view emailIn, const std::string& email) {
    if (auto user = _repo.findByEmail(email)) return user;
    const auto legacy = legacyEmailKey(emailIn);
    if (legacy != email) return _repo.findByEmail(legacy);
    return std::nullopt;
}

std::string AuthService::registerUser(const std::string& emailIn, const std::string& password,
                                      const std::string& clientAddress) {
    const auto email = normaliseEmail(emailIn);
    if (!email) throw HttpError(400, "invalid_email");
    if (password.size() > kMaxPasswordBytes) throw HttpError(400, "bad_request");
    if (passwordTooWeak(password, *email)) throw HttpError(400, "weak_password");
    if (findAccount(emailIn, *email)) throw HttpError(409, "email_taken");
    // Reached only after the cheap checks pass and before the costly hash, so rejected input never
    // uses up an address's sign-up quota.
    recordSignup(clientAddress);
    const auto hash = _hasher.hash(password);
    UserId id = 0;
    try {
        id = _repo.insertUser(*email, hash, false, _clock.now());
    } catch (const std::exception& e) {
        // Two registrations of one address at once: the second loses at the unique index.
        if (db::isUniqueViolation(e)) throw HttpError(409, "email_taken");
        throw;
    }
    // Makes the registering address known, so later sign-ins from it skip the per-account and
    // per-address caps.
    if (!clientAddress.empty()) _repo.rememberAddress(id, clientAddress, _clock.now());
    return issueToken(id);
}

void AuthService::recordSignup(const std::string& address) {
    // A non-positive limit, or an empty address, turns sign-up counting off.
    if (_rateLimit.maxSignupsPerAddress <= 0 || address.empty()) return;
    const auto now = _clock.now();
    // Sign-ups reuse the failure table under scope "signup". Retry-After is the whole window in
    // seconds, not the time until the oldest entry expires.
    if (_repo.countFailures("signup", address, now - _rateLimit.signupWindow) >= _rateLimit.maxSignupsPerAddress)
        throw HttpError(429, "rate_limited", {{"Retry-After", std::to_string(_rateLimit.signupWindow / 1000)}});
    _repo.addFailure("signup", address, now, now - _rateLimit.longestMemory());
}

static std::string pairKey(const std::string& account, const std::string& address) {
    // Joins account and address into one subject for the pair scope.
    return account + "\n" + address;
}

void AuthService::throttle(const std::string& account, const std::string& address, bool knownAddress) {
    const auto now = _clock.now();
    auto refuse = [](Millis wait) {
        // Rounds up to whole seconds with a minimum of 1; for example, 1500 ms gives 2.
        const auto seconds = std::max<Millis>(1, (wait + 999) / 1000);
        throw HttpError(429, "rate_limited", {{"Retry-After", std::to_string(seconds)}});
    };
    // This guesser, on this account: slower with every miss.
    const auto [failures, last] = _repo.failureStats("pair", pairKey(account, address), now - _rateLimit.pairMemory);
    const Millis delay = _rateLimit.delayAfter(failures);
    // For example, with a 4000 ms delay and the last failure 1000 ms ago, the request is refused
    // with Retry-After 3.
    if (delay > 0 && now - last < delay) refuse(delay - (now - last));
    // A known address is held back only by its own pair delay, never by the account-wide or
    // address-wide caps.
    if (knownAddress) return;
    // Many addresses on one account, or one address on many accounts.
    const auto since = now - _rateLimit.window;
    if (_repo.countFailures("account", account, since) >= _rateLimit.maxPerAccount) refuse(_rateLimit.window);
    if (!address.empty() && _repo.countFailures("address", address, since) >= _rateLimit.maxPerAddress)
        refuse(_rateLimit.window);
}

void AuthService::recordFailure(const std::string& account, const std::string& address) {
    const auto now = _clock.now();
    const auto prune = now - _rateLimit.longestMemory();
    // Pruning uses longestMemory, so a write in one scope never removes rows that another scope's
    // window still reads.
    _repo.addFailure("account", account, now, prune);
    _repo.addFailure("pair", pairKey(account, address), now, prune);
    if (!address.empty()) _repo.addFailure("address", address, now, prune);
}

std::string AuthService::login(const std::string& emailIn, const std::string& password,
                               const std::optional<std::string>& code, const std::string& clientAddress) {
    // Unparseable addresses are still counted, under their trimmed text.
    const auto email = normaliseEmail(emailIn).value_or(std::string(trimmedAscii(emailIn).substr(0, 254)));
    // An oversized password skips the lookup and follows the unknown-account path: one dummy hash
    // check and a recorded failure.
    const auto user = password.size() <= kMaxPasswordBytes ? findAccount(emailIn, email) : std::nullopt;
    const bool known = user && !clientAddress.empty() && _repo.isKnownAddress(user->id, clientAddress);
    // Throttling comes before the hash check, so a refused guess costs no hashing and learns
    // nothing about the password.
    throttle(email, clientAddress, known);

    // An unknown account costs one hash check too, so timing does not tell them apart.
    const bool passwordOk = _hasher.verify(user ? user->passwordHash : _hasher.dummyHash(), password) && user;
    if (!passwordOk) {
        recordFailure(email, clientAddress);
        throw HttpError(401, "invalid_credentials");
    }

    if (user->totpSealed) {
        const std::string given = code.value_or("");
        // Comes only after a correct password and records no failure, so the client can prompt for
        // the code.
        if (given.empty()) throw HttpError(401, "2fa_required");
        const auto secretText = _secrets.open(*user->totpSealed);
        const auto secret = secretText ? crypto::fromBase32(*secretText) : std::nullopt;
        // An unreadable stored secret is a server fault, not a wrong code, so it is not answered
        // with 401.
        if (!secret) throw std::runtime_error("stored two-factor secret cannot be read");
        const auto step = matchTotp(*secret, given, _clock.now(), user->totpLastStep);
        // A code whose step was already used, including by a concurrent sign-in, is treated like a
        // wrong code.
        if (!step || !_repo.useTotpStep(user->id, *step)) {
            recordFailure(email, clientAddress);
            throw HttpError(401, "invalid_2fa");
        }
    }

    // Only this pair starts afresh: another address's guesses on the account still count.
    _repo.clearFailures("pair", pairKey(email, clientAddress));
    if (!clientAddress.empty()) _repo.rememberAddress(user->id, clientAddress, _clock.now());
    // Runs only after a successful sign-in, when the plain password is at hand, to move the stored
    // hash to the current limits.
    if (_hasher.needsRehash(user->passwordHash)) _repo.updatePasswordHash(user->id, _hasher.hash(password));
    return issueToken(user->id);
}

std::optional<UserId> AuthService::authenticate(const std::string& token) {
    // Rejects empty or oversized tokens before hashing or querying.
    if (token.empty() || token.size() > 128) return std::nullopt;
    const auto hash = crypto::sha256Hex(token);
    const auto session = _repo.findSession(hash);
    if (!session) return std::nullopt;
    const auto now = _clock.now();
    // An idle session is deleted on first sight, so the same token fails from then on.
    if (now - session->lastUsedAt > kSessionIdleLimit) {
        _repo.deleteSession(hash);
        return std::nullopt;
    }
    // Refreshing at most hourly keeps a read-only request from writing every time.
    if (now - session->lastUsedAt > 3600 * 1000) _repo.touchSession(hash, now);
    return session->userId;
}

// An unknown token deletes nothing and raises no error.
void AuthService::logout(const std::string& token) { _repo.deleteSession(crypto::sha256Hex(token)); }

// Reports problems as std::runtime_error with readable text, for the command-line callers rather
// than HTTP.
UserRow AuthService::requireUser(const std::string& emailIn) {
    const auto email = normaliseEmail(emailIn);
    if (!email) throw std::runtime_error("not an e-mail address: " + emailIn);
    auto user = findAccount(emailIn, *email);
    if (!user) throw std::runtime_error("no account with e-mail " + *email);
    return *user;
}

std::optional<UserRow> AuthService::findUser(const std::string& emailIn) {
    const auto email = normaliseEmail(emailIn);
    return email ? findAccount(emailIn, *email) : std::nullopt;
}

UserId AuthService::createUser(const std::string& emailIn, const std::string& password, bool teacher) {
    const auto email = normaliseEmail(emailIn);
    if (!email) throw std::runtime_error("not an e-mail address: " + emailIn);
    if (passwordTooWeak(password, *email))
        throw std::runtime_error("the password needs at least 6 characters, not only spaces, and not the e-mail");
    if (findAccount(emailIn, *email)) throw std::runtime_error("an account with this e-mail already exists");
    // Unlike registerUser, no sign-up counting or address memory is involved, and a teacher
    // account can be created directly.
    return _repo.insertUser(*email, _hasher.hash(password), teacher, _clock.now());
}

void AuthService::resetPassword(const std::string& email, const std::string& password) {
    const auto user = requireUser(email);
    if (passwordTooWeak(password, user.email))
        throw std::runtime_error("the password needs at least 6 characters, not only spaces, and not the e-mail");
    _repo.updatePasswordHash(user.id, _hasher.hash(password));
    // Signs the user out everywhere and lifts the account-wide block. Pair and address failure
    // records stay.
    _repo.deleteSessionsOf(user.id);
    _repo.clearFailures("account", user.email);
}

std::string AuthService::enableTwoFactor(const std::string& email) {
    const auto user = requireUser(email);
    // 20 random bytes encode to 32 base32 characters. The plain secret is returned once, and only
    // the sealed form is stored.
    const auto secret = crypto::base32(crypto::randomBytes(20));
    _repo.setTotp(user.id, _secrets.seal(secret));
    return secret;
}

void AuthService::disableTwoFactor(const std::string& email) {
    const auto user = requireUser(email);
    // Storing null clears both the secret and the last used step.
    _repo.setTotp(user.id, std::nullopt);
}

void AuthService::setTeacher(const std::string& email, bool teacher) {
    const auto user = requireUser(email);
    _repo.setTeacher(user.id, teacher);
}

}  // namespace lumo::server::auth
