#pragma once
// Strict readers for the members of a content file (course, class, test), throwing
// FormatError with the member's path and a reason.

#include <optional>
#include <string>

#include "classes/test_form.h"

namespace lumo::server::classes::format {

std::string text(const Json& j, const std::string& key, const std::string& where, bool required = true,
                 std::size_t maxChars = 20000);
std::optional<long long> integer(const Json& j, const std::string& key, const std::string& where, long long min,
                                 long long max, bool required = false);
const Json& array(const Json& j, const std::string& key, const std::string& where, bool required = true);
void requireObject(const Json& j, const std::string& where);
// Rejects members the format does not know, so a misspelt key is not silently ignored.
void onlyKeys(const Json& j, std::initializer_list<const char*> keys, const std::string& where);
std::size_t codePoints(std::string_view s);
std::string trimmed(std::string_view s);
// An http(s) address or empty.
bool isWebAddress(std::string_view url);

}  // namespace lumo::server::classes::format
