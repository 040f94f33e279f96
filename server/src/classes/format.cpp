/*
 * Strict readers for JSON content-file members. Each one either returns a checked value or throws
 * FormatError with a path such as "class.lectures[0].title" and a reason.
 */
#include "classes/format.h"

#include <algorithm>

namespace lumo::server::classes::format {

namespace {
[[noreturn]] void fail(const std::string& where, const std::string& key, const std::string& reason) {
    // An empty key leaves the path alone, so object-level errors read "where: reason".
    throw FormatError(where + (key.empty() ? "" : "." + key) + ": " + reason);
}
}  // namespace

std::size_t codePoints(std::string_view s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "ợ", three bytes,
    // counts as one.
    return static_cast<std::size_t>(std::count_if(s.begin(), s.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string trimmed(std::string_view s) {
    // Only ASCII white space is trimmed. An all-space string gives an empty result.
    const auto first = s.find_first_not_of(" \t\r\n\f\v");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n\f\v") - first + 1));
}

void requireObject(const Json& j, const std::string& where) {
    if (!j.is_object()) throw FormatError(where + ": expected an object");
}

void onlyKeys(const Json& j, std::initializer_list<const char*> keys, const std::string& where) {
    for (const auto& [k, v] : j.items())
        if (std::none_of(keys.begin(), keys.end(), [&](const char* known) { return k == known; }))
            fail(where, k, "unknown member");
}

std::string text(const Json& j, const std::string& key, const std::string& where, bool required,
                 std::size_t maxChars) {
    const auto it = j.find(key);
    // An explicit null counts as missing. An optional text answers empty in both cases.
    if (it == j.end() || it->is_null()) {
        if (required) fail(where, key, "missing");
        return {};
    }
    if (!it->is_string()) fail(where, key, "expected a text");
    std::string value = it->get<std::string>();
    // A required text must have non-space content, but the value returned and measured is the
    // untrimmed one.
    if (required && trimmed(value).empty()) fail(where, key, "empty");
    if (codePoints(value) > maxChars) fail(where, key, "longer than " + std::to_string(maxChars) + " characters");
    return value;
}

std::optional<long long> integer(const Json& j, const std::string& key, const std::string& where, long long min,
                                 long long max, bool required) {
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (required) fail(where, key, "missing");
        return std::nullopt;
    }
    // A float such as 1.0 is refused even when its value is whole.
    if (!it->is_number_integer()) fail(where, key, "expected a whole number");
    const long long v = it->get<long long>();
    if (v < min || v > max) fail(where, key, "must be between " + std::to_string(min) + " and " + std::to_string(max));
    return v;
}

const Json& array(const Json& j, const std::string& key, const std::string& where, bool required) {
    // An absent optional list returns this shared empty array, so the returned reference always
    // stays valid.
    static const Json empty = Json::array();
    const auto it = j.find(key);
    if (it == j.end() || it->is_null()) {
        if (required) fail(where, key, "missing");
        return empty;
    }
    if (!it->is_array()) fail(where, key, "expected a list");
    return *it;
}

bool isWebAddress(std::string_view url) {
    if (url.empty()) return true;
    if (!url.starts_with("https://") && !url.starts_with("http://")) return false;
    // Any byte at or below space, including tabs and newlines, makes the address invalid.
    return std::none_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; });
}

}  // namespace lumo::server::classes::format
