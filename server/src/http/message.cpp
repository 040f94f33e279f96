/*
 * Implements Request's lookups over its header, query and path-parameter lists, and decodes
 * percent-escaped text and query strings. Lookups scan linearly and return the first match; header
 * names compare case-insensitively, query items and parameters exactly. The numeric readers share
 * parseWhole and differ only in how they fail: a bad query value is 400, a bad path id 404, and a
 * parameter the route lacks is a logic_error.
 */
#include "http/message.h"

#include <charconv>

namespace lumo::server::http {

static bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::optional<std::string> Request::header(std::string_view name) const {
    for (const auto& [k, v] : headers)
        if (equalsIgnoreCase(k, name)) return v;
    return std::nullopt;
}

std::optional<std::string> Request::query(std::string_view name) const {
    for (const auto& [k, v] : queryItems)
        if (k == name) return v;
    return std::nullopt;
}

// Accepts only a decimal, with an optional '-', that fills the whole text and fits long long: "12"
// gives 12, while "12a", "+3", "" and out-of-range values give nullopt.
static std::optional<long long> parseWhole(std::string_view text) {
    long long value = 0;
    const auto* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) return std::nullopt;
    return value;
}

std::optional<long long> Request::queryInt(std::string_view name) const {
    auto text = query(name);
    if (!text) return std::nullopt;
    auto value = parseWhole(*text);
    if (!value) throw BadRequest();
    return value;
}

const std::string& Request::param(std::string_view name) const {
    for (const auto& [k, v] : params)
        if (k == name) return v;
    throw std::logic_error("route has no parameter " + std::string(name));
}

long long Request::paramId(std::string_view name) const {
    auto value = parseWhole(param(name));
    if (!value) throw NotFound();
    return *value;
}

std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // A '%' needs two more characters: for "a%4", i is 1 and i+2 is 3, equal to the size,
            // so it fails rather than reading past the end.
            if (i + 2 >= text.size()) return std::nullopt;
            const int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) return std::nullopt;
            // Decoded bytes are kept as they are, so %00 or invalid UTF-8 can appear in the
            // result.
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>> parseQuery(std::string_view query) {
    std::vector<std::pair<std::string, std::string>> items;
    while (!query.empty()) {
        const auto amp = query.find('&');
        const auto part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        // An empty piece, as in "a=1&&b=2" or from a trailing '&', is skipped; a piece without '='
        // becomes a key with an empty value.
        if (part.empty()) continue;
        const auto eq = part.find('=');
        auto key = percentDecode(part.substr(0, eq), true);
        auto value = eq == std::string_view::npos ? std::optional<std::string>("")
                                                  : percentDecode(part.substr(eq + 1), true);
        if (!key || !value) throw BadRequest();
        items.emplace_back(std::move(*key), std::move(*value));
    }
    return items;
}

}  // namespace lumo::server::http
