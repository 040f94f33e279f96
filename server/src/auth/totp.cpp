/*
 * Computes and checks six-digit time-based one-time codes from a shared secret, and builds the
 * otpauth address an authenticator app scans. totpStep turns a clock reading into a 30-second step
 * number. totpCode derives the code for one step. matchTotp accepts a code from the neighbouring
 * steps, and never from one at or before the last step already used. The caller must store the
 * returned step to keep that rule.
 */
#include "auth/totp.h"

#include <cstdio>

namespace lumo::server::auth {

// Integer division puts every millisecond of a 30-second span in one step, for example 0 to 29,999
// in step 0 and 95,000 in step 3.
std::int64_t totpStep(Millis now) { return now / kTotpStepMs; }

std::string totpCode(const crypto::Bytes& secret, std::int64_t step) {
    // The step is written as an 8-byte big-endian counter, so step 1 becomes seven zero bytes
    // followed by 0x01.
    crypto::Bytes counter(8);
    auto c = static_cast<std::uint64_t>(step);
    for (int i = 7; i >= 0; --i) {
        counter[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(c & 0xff);
        c >>= 8;
    }
    const auto mac = crypto::hmacSha1(secret, counter);
    // The low four bits of the last MAC byte pick where four bytes are read, so offset is at most
    // 15 and offset + 3 stays inside the 20-byte SHA-1 MAC.
    const int offset = mac.back() & 0x0f;
    // Masking the top bit leaves a 31-bit unsigned value. Its last six decimal digits,
    // zero-padded, are the code, so 42 gives "000042".
    const std::uint32_t bin = (static_cast<std::uint32_t>(mac[offset] & 0x7f) << 24) |
                              (static_cast<std::uint32_t>(mac[offset + 1]) << 16) |
                              (static_cast<std::uint32_t>(mac[offset + 2]) << 8) | mac[offset + 3];
    char buf[16];
    std::snprintf(buf, sizeof buf, "%06u", bin % 1'000'000u);
    return buf;
}

std::optional<std::int64_t> matchTotp(const crypto::Bytes& secret, std::string_view code, Millis now,
                                      std::optional<std::int64_t> lastUsedStep) {
    // Anything other than exactly six ASCII digits is refused before any MAC is computed.
    if (code.size() != kTotpDigits) return std::nullopt;
    for (char ch : code)
        if (ch < '0' || ch > '9') return std::nullopt;
    const auto current = totpStep(now);
    // One step either side allows for clock drift. With step 3 current, steps 2, 3 and 4 are
    // tried, and with lastUsedStep 3 only step 4 can match.
    for (std::int64_t step = current - 1; step <= current + 1; ++step) {
        if (lastUsedStep && step <= *lastUsedStep) continue;
        if (crypto::equalConstantTime(totpCode(secret, step), code)) return step;
    }
    return std::nullopt;
}

static std::string percentEncode(std::string_view s) {
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '@') {
            out.push_back(static_cast<char>(c));
        } else {
            char buf[4];
            // Every other byte becomes a percent sign and two upper-case hex digits, so a space
            // becomes "%20" and ':' becomes "%3A". The four-byte buffer holds those three
            // characters and the terminator.
            std::snprintf(buf, sizeof buf, "%%%02X", c);
            out += buf;
        }
    }
    return out;
}

std::string otpauthUri(std::string_view issuer, std::string_view account, std::string_view base32Secret) {
    return "otpauth://totp/" + percentEncode(issuer) + ":" + percentEncode(account) +
           "?secret=" + std::string(base32Secret) + "&issuer=" + percentEncode(issuer) +
           "&algorithm=SHA1&digits=6&period=30";
}

}  // namespace lumo::server::auth
