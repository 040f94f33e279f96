/*
 * Wraps libsodium's argon2id string hashes. The hash string carries its own salt and limits, so
 * verify needs only that string and the password. needsRehash compares the string with the current
 * limits. The constructor raises any limit below libsodium's minimum and then precomputes the
 * dummy hash, so the dummy is made with the clamped limits.
 */
#include "auth/passwords.h"

#include <sodium.h>

#include <stdexcept>

namespace lumo::server::auth {

HashLimits HashLimits::fastest() { return {crypto_pwhash_OPSLIMIT_MIN, crypto_pwhash_MEMLIMIT_MIN}; }

PasswordHasher::PasswordHasher(HashLimits limits) : _limits(limits) {
    if (_limits.ops < crypto_pwhash_OPSLIMIT_MIN) _limits.ops = crypto_pwhash_OPSLIMIT_MIN;
    if (_limits.mem < crypto_pwhash_MEMLIMIT_MIN) _limits.mem = crypto_pwhash_MEMLIMIT_MIN;
    _dummy = hash("lumo-dummy-password-for-timing");
}

std::string PasswordHasher::hash(std::string_view password) const {
    // crypto_pwhash_STRBYTES is large enough for the whole NUL-terminated hash string.
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), _limits.ops, _limits.mem,
                              crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("password hashing ran out of memory");
    // libsodium NUL-terminates out, and the std::string copy stops there.
    return out;
}

bool PasswordHasher::verify(std::string_view stored, std::string_view password) const {
    // Copied because libsodium reads a NUL-terminated C string, which a string_view does not
    // promise.
    const std::string s(stored);
    return crypto_pwhash_str_verify(s.c_str(), password.data(), password.size()) == 0;
}

bool PasswordHasher::needsRehash(std::string_view stored) const {
    const std::string s(stored);
    // A non-zero result also covers a string libsodium cannot parse, so such a hash counts as
    // needing a rehash.
    return crypto_pwhash_str_needs_rehash(s.c_str(), _limits.ops, _limits.mem) != 0;
}

}  // namespace lumo::server::auth
