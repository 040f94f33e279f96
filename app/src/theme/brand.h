#pragma once
// The brand colours, as 0xAARRGGBB. Plain C++ so the build-time scheme
// generator can read them too.

#include <cstdint>

namespace lumo::brand {
inline constexpr std::uint32_t teal = 0xFF14B8A6;
inline constexpr std::uint32_t deepTeal = 0xFF0D9488;
inline constexpr std::uint32_t cyan = 0xFF06B6D4;
inline constexpr std::uint32_t seed = teal;
} // namespace lumo::brand
