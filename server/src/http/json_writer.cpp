#include "http/json_writer.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>

namespace lumo::server::http {

namespace {

// Bytes that cannot be copied as they are: control characters, quote, backslash, and
// everything past ASCII (checked as UTF-8).
constexpr auto kSpecial = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) t[c] = c < 0x20 || c == '"' || c == '\\' || c >= 0x80;
    return t;
}();

// Length of the valid UTF-8 sequence at text[i], or 0 when it is not one (overlong forms,
// surrogates and code points past U+10FFFF included).
std::size_t sequenceLength(std::string_view text, std::size_t i) {
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    const unsigned char b = byte(i);
    const std::size_t left = text.size() - i;
    const auto cont = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
    if (b >= 0xC2 && b <= 0xDF) return left >= 2 && cont(i + 1) ? 2 : 0;
    if (b >= 0xE0 && b <= 0xEF) {
        if (left < 3 || !cont(i + 1) || !cont(i + 2)) return 0;
        const unsigned char b1 = byte(i + 1);
        if (b == 0xE0 && b1 < 0xA0) return 0;  // overlong
        if (b == 0xED && b1 > 0x9F) return 0;  // surrogate
        return 3;
    }
    if (b >= 0xF0 && b <= 0xF4) {
        if (left < 4 || !cont(i + 1) || !cont(i + 2) || !cont(i + 3)) return 0;
        const unsigned char b1 = byte(i + 1);
        if (b == 0xF0 && b1 < 0x90) return 0;  // overlong
        if (b == 0xF4 && b1 > 0x8F) return 0;  // past U+10FFFF
        return 4;
    }
    return 0;
}

}  // namespace

void JsonWriter::grow(std::size_t n) { _buffer.resize(std::max(_buffer.size() * 2, _used + n + 256)); }

void JsonWriter::raw(std::string_view text) {
    char* o = room(text.size() + 1);
    if (_needComma) *o++ = ',';
    std::memcpy(o, text.data(), text.size());
    _used = static_cast<std::size_t>(o + text.size() - _buffer.data());
    _needComma = true;
}

JsonWriter& JsonWriter::number(long long value) {
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    raw(std::string_view(digits, static_cast<std::size_t>(end - digits)));
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    raw(value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::null() {
    raw("null");
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & high; };
    // Room for the worst case: every byte written as \u00XX.
    char* o = room(3 + text.size() * 6);
    if (_needComma) *o++ = ',';
    *o++ = '"';
    const char* p = text.data();
    const char* const end = p + text.size();
    while (p < end) {
        if (end - p >= 8) {
            std::uint64_t x;
            std::memcpy(&x, p, 8);
            const std::uint64_t special = (x & high) | ((x - ones * 0x20) & ~x & high) |
                                          zeroByte(x ^ (ones * '"')) | zeroByte(x ^ (ones * '\\'));
            std::memcpy(o, p, 8);  // what follows the first byte that needs work is written over
            if (!special) {
                o += 8;
                p += 8;
                continue;
            }
            // The lowest flagged byte is exact (later ones may be borrows): copy up to it.
            const auto clean = static_cast<std::size_t>(__builtin_ctzll(special) / 8);
            o += clean;
            p += clean;
        }
        // One character: a byte that needs work, or any in the last seven.
        const auto c = static_cast<unsigned char>(*p);
        if (!kSpecial[c]) {
            *o++ = static_cast<char>(c);
            ++p;
        } else if (c >= 0x80) {
            const auto n = sequenceLength(text, static_cast<std::size_t>(p - text.data()));
            if (n) {
                std::memcpy(o, p, n);
                o += n;
                p += n;
            } else {
                std::memcpy(o, "\xEF\xBF\xBD", 3);  // not UTF-8
                o += 3;
                ++p;
            }
        } else {
            ++p;
            *o++ = '\\';
            switch (c) {
            case '"': *o++ = '"'; break;
            case '\\': *o++ = '\\'; break;
            case '\b': *o++ = 'b'; break;
            case '\f': *o++ = 'f'; break;
            case '\n': *o++ = 'n'; break;
            case '\r': *o++ = 'r'; break;
            case '\t': *o++ = 't'; break;
            default:
                *o++ = 'u';
                *o++ = '0';
                *o++ = '0';
                *o++ = hex[c >> 4];
                *o++ = hex[c & 0xF];
            }
        }
    }
    *o++ = '"';
    _used = static_cast<std::size_t>(o - _buffer.data());
    _needComma = true;
    return *this;
}

}  // namespace lumo::server::http
