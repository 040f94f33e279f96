#pragma once
// Small wrappers over libsodium and OpenSSL: randomness, encodings, hashes, sealed secrets.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::server::crypto {

using Bytes = std::vector<std::uint8_t>;

// Call once before any other function here (idempotent, thread-safe).
void init();

Bytes randomBytes(std::size_t n);

std::string base64url(const Bytes& data);  // no padding
std::string hex(const Bytes& data);
std::optional<Bytes> fromHex(std::string_view text);
std::string base32(const Bytes& data);  // RFC 4648 alphabet, no padding
std::optional<Bytes> fromBase32(std::string_view text);

std::string sha256Hex(std::string_view data);
Bytes hmacSha1(const Bytes& key, const Bytes& message);

// Constant-time comparison of equal-length strings.
bool equalConstantTime(std::string_view a, std::string_view b);

// Authenticated encryption (XSalsa20-Poly1305) of short secrets under one 32-byte key.
class SecretBox {
public:
    static constexpr std::size_t kKeySize = 32;
    explicit SecretBox(const Bytes& key);
    ~SecretBox();
    SecretBox(const SecretBox&) = delete;
    SecretBox& operator=(const SecretBox&) = delete;

    // base64url(nonce || ciphertext)
    std::string seal(std::string_view plain) const;
    std::optional<std::string> open(std::string_view sealed) const;

private:
    std::array<std::uint8_t, kKeySize> _key{};
};

}  // namespace lumo::server::crypto
