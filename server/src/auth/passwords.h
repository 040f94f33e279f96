#pragma once
// argon2id password hashes (libsodium's crypto_pwhash_str format).

#include <cstddef>
#include <string>
#include <string_view>

namespace lumo::server::auth {

struct HashLimits {
    unsigned long long ops = 3;
    std::size_t mem = 64u * 1024 * 1024;
    static HashLimits fastest();  // for tests only
};

class PasswordHasher {
public:
    explicit PasswordHasher(HashLimits limits);
    std::string hash(std::string_view password) const;
    bool verify(std::string_view stored, std::string_view password) const;
    bool needsRehash(std::string_view stored) const;
    // Verifying against this costs as much as a real check: used for unknown accounts.
    const std::string& dummyHash() const { return _dummy; }

private:
    HashLimits _limits;
    std::string _dummy;
};

}  // namespace lumo::server::auth
