#include "http/json_writer.h"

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

void JsonWriter::separate() {
    if (_needComma) _out.push_back(',');
}

JsonWriter& JsonWriter::open(char c) {
    separate();
    _out.push_back(c);
    _needComma = false;
    return *this;
}

JsonWriter& JsonWriter::close(char c) {
    _out.push_back(c);
    _needComma = true;
    return *this;
}

JsonWriter& JsonWriter::key(std::string_view name) {
    separate();
    quoted(name);
    _out.push_back(':');
    _needComma = false;
    return *this;
}

JsonWriter& JsonWriter::string(std::string_view text) {
    separate();
    quoted(text);
    _needComma = true;
    return *this;
}

JsonWriter& JsonWriter::number(long long value) {
    separate();
    char digits[24];
    const auto end = std::to_chars(digits, digits + sizeof digits, value).ptr;
    _out.append(digits, end);
    _needComma = true;
    return *this;
}

JsonWriter& JsonWriter::boolean(bool value) {
    separate();
    _out.append(value ? "true" : "false");
    _needComma = true;
    return *this;
}

JsonWriter& JsonWriter::null() {
    separate();
    _out.append("null");
    _needComma = true;
    return *this;
}

void JsonWriter::quoted(std::string_view text) {
    static constexpr char hex[] = "0123456789abcdef";
    constexpr std::uint64_t ones = 0x0101010101010101ull, high = 0x8080808080808080ull;
    const auto zeroByte = [](std::uint64_t v) { return (v - ones) & ~v & high; };
    _out.push_back('"');
    std::size_t i = 0;
    while (i < text.size()) {
        // The longest run that can be copied as it is: ASCII other than control characters,
        // quote and backslash, and valid UTF-8 sequences.
        std::size_t run = i;
        while (run < text.size()) {
            if (run + 8 <= text.size()) {
                std::uint64_t x;
                std::memcpy(&x, text.data() + run, 8);
                const std::uint64_t special = (x & high) | ((x - ones * 0x20) & ~x & high) |
                                              zeroByte(x ^ (ones * '"')) | zeroByte(x ^ (ones * '\\'));
                if (!special) {
                    run += 8;
                    continue;
                }
            }
            const auto c = static_cast<unsigned char>(text[run]);
            if (!kSpecial[c]) {
                ++run;
            } else if (c >= 0x80) {
                const auto n = sequenceLength(text, run);
                if (n == 0) break;
                run += n;
            } else {
                break;
            }
        }
        _out.append(text.data() + i, run - i);
        i = run;
        if (i == text.size()) break;
        const auto c = static_cast<unsigned char>(text[i]);
        ++i;
        switch (c) {
        case '"': _out.append("\\\""); break;
        case '\\': _out.append("\\\\"); break;
        case '\b': _out.append("\\b"); break;
        case '\f': _out.append("\\f"); break;
        case '\n': _out.append("\\n"); break;
        case '\r': _out.append("\\r"); break;
        case '\t': _out.append("\\t"); break;
        default:
            if (c >= 0x80) {
                _out.append("\xEF\xBF\xBD");  // not UTF-8
            } else {
                _out.append("\\u00");
                _out.push_back(hex[c >> 4]);
                _out.push_back(hex[c & 0xF]);
            }
        }
    }
    _out.push_back('"');
}

}  // namespace lumo::server::http
