#pragma once
// Time-based one-time passwords: RFC 6238 with HMAC-SHA1, 6 digits, 30-second steps.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/clock.h"
#include "core/crypto.h"

namespace lumo::server::auth {

inline constexpr int kTotpDigits = 6;
inline constexpr Millis kTotpStepMs = 30'000;

std::int64_t totpStep(Millis now);
std::string totpCode(const crypto::Bytes& secret, std::int64_t step);

// The step (now-1, now or now+1) whose code equals `code` and that is later than
// `lastUsedStep`, so a code cannot be used twice.
std::optional<std::int64_t> matchTotp(const crypto::Bytes& secret, std::string_view code, Millis now,
                                      std::optional<std::int64_t> lastUsedStep);

std::string otpauthUri(std::string_view issuer, std::string_view account, std::string_view base32Secret);

}  // namespace lumo::server::auth
