/*
 * Wraps libsodium for randomness, SHA-256, constant-time comparison and secret-key encryption, and
 * OpenSSL for HMAC-SHA1, alongside hand-written hex and base32 codecs. SecretBox::seal puts a
 * random nonce before the sealed text and base64url-encodes the whole. open reverses that through
 * fromBase64url and returns nullopt for bad encoding, input too short, or failed authentication.
 * init must run before the libsodium calls.
 */
#include "core/crypto.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sodium.h>

#include <algorithm>
#include <stdexcept>

namespace lumo::server::crypto {

void init() {
    // sodium_init returns 1 when already initialised, so only a negative result is a failure.
    if (sodium_init() < 0) throw std::runtime_error("libsodium could not be initialised");
}

Bytes randomBytes(std::size_t n) {
    Bytes out(n);
    randombytes_buf(out.data(), n);
    return out;
}

std::string base64url(const Bytes& data) {
    // The encoded length counts a terminating NUL, which the resize below trims off. For example,
    // 32 bytes become 43 characters.
    std::string out(sodium_base64_encoded_len(data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING), '\0');
    sodium_bin2base64(out.data(), out.size(), data.data(), data.size(), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    out.resize(out.find('\0'));
    return out;
}

static std::optional<Bytes> fromBase64url(std::string_view text) {
    // Decoded bytes are never more than the characters, so the text length gives enough room.
    Bytes out(text.size());
    std::size_t len = 0;
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &len, nullptr,
                          sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0)
        return std::nullopt;
    out.resize(len);
    return out;
}

std::string hex(const Bytes& data) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    out.reserve(data.size() * 2);
    for (auto b : data) {
        // High nibble first, in lowercase; fromHex accepts either case.
        out.push_back(digits[b >> 4]);
        out.push_back(digits[b & 15]);
    }
    return out;
}

std::optional<Bytes> fromHex(std::string_view text) {
    // An odd length cannot form whole bytes and is rejected.
    if (text.size() % 2) return std::nullopt;
    auto nibble = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    Bytes out;
    for (std::size_t i = 0; i < text.size(); i += 2) {
        int hi = nibble(text[i]), lo = nibble(text[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<std::uint8_t>(hi * 16 + lo));
    }
    return out;
}

static constexpr char kBase32[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZ234567";

// Emits 5 bits whenever at least 5 are buffered. Higher bits left in buffer are masked off, and
// unsigned overflow just discards them. One byte 0xFF gives "7" and then, padded, "4".
std::string base32(const Bytes& data) {
    std::string out;
    unsigned buffer = 0;
    int bits = 0;
    for (auto b : data) {
        buffer = (buffer << 8) | b;
        bits += 8;
        while (bits >= 5) {
            out.push_back(kBase32[(buffer >> (bits - 5)) & 31]);
            bits -= 5;
        }
    }
    // Leftover bits are padded with zeros on the right; no '=' is written.
    if (bits > 0) out.push_back(kBase32[(buffer << (5 - bits)) & 31]);
    return out;
}

// Case-insensitive. Leftover bits short of a byte are dropped unchecked, so "74" decodes back to
// the single byte 0xFF.
std::optional<Bytes> fromBase32(std::string_view text) {
    Bytes out;
    unsigned buffer = 0;
    int bits = 0;
    for (char c : text) {
        // '=' and spaces are skipped anywhere in the text, not only at the end.
        if (c == '=' || c == ' ') continue;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const char* p = std::find(kBase32, kBase32 + 32, c);
        if (p == kBase32 + 32) return std::nullopt;
        buffer = (buffer << 5) | static_cast<unsigned>(p - kBase32);
        bits += 5;
        if (bits >= 8) {
            out.push_back(static_cast<std::uint8_t>((buffer >> (bits - 8)) & 0xff));
            bits -= 8;
        }
    }
    return out;
}

std::string sha256Hex(std::string_view data) {
    Bytes digest(crypto_hash_sha256_BYTES);
    crypto_hash_sha256(digest.data(), reinterpret_cast<const unsigned char*>(data.data()), data.size());
    return hex(digest);
}

Bytes hmacSha1(const Bytes& key, const Bytes& message) {
    // Sized for the largest digest, then trimmed to the length HMAC reports.
    Bytes out(EVP_MAX_MD_SIZE);
    unsigned len = 0;
    if (!HMAC(EVP_sha1(), key.data(), static_cast<int>(key.size()), message.data(), message.size(), out.data(),
              &len))
        throw std::runtime_error("HMAC-SHA1 failed");
    out.resize(len);
    return out;
}

bool equalConstantTime(std::string_view a, std::string_view b) {
    // Different lengths return false at once; only equal-length contents are compared in constant
    // time.
    if (a.size() != b.size()) return false;
    return sodium_memcmp(a.data(), b.data(), a.size()) == 0;
}

SecretBox::SecretBox(const Bytes& key) {
    // The key is copied into a fixed array that the destructor wipes with sodium_memzero.
    if (key.size() != kKeySize) throw std::invalid_argument("secret key must be 32 bytes");
    std::copy(key.begin(), key.end(), _key.begin());
}

SecretBox::~SecretBox() { sodium_memzero(_key.data(), _key.size()); }

std::string SecretBox::seal(std::string_view plain) const {
    // Layout is nonce, then MAC, then ciphertext, because the easy API writes the MAC first.
    Bytes out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char*>(plain.data()), plain.size(), out.data(),
                          _key.data());
    return base64url(out);
}

std::optional<std::string> SecretBox::open(std::string_view sealed) const {
    auto raw = fromBase64url(sealed);
    // An empty secret seals to exactly nonce plus MAC bytes and still opens to an empty string.
    if (!raw || raw->size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    std::string plain(raw->size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES, '\0');
    // A wrong key or altered bytes fail authentication and give nullopt.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char*>(plain.data()),
                                   raw->data() + crypto_secretbox_NONCEBYTES,
                                   raw->size() - crypto_secretbox_NONCEBYTES, raw->data(), _key.data()) != 0)
        return std::nullopt;
    return plain;
}

}  // namespace lumo::server::crypto
