#pragma once
// A saved word as stored and as the client reads it.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace lumo::server::http {
class JsonWriter;
}

namespace lumo::server::vocab {

struct VocabItem {
    long long id = 0;
    std::string term;
    std::optional<std::string> ipa;
    std::optional<std::string> meaningVi;
    std::optional<std::string> sourceSentence;
    std::optional<std::string> examples;  // a JSON array of {en, vi}, as text
    std::string sourceType;
    long long createdAt = 0;  // ms since 1970 UTC
};

// Absent fields are left out, so "present" on the client means "known".
nlohmann::json toJson(const VocabItem& item);
// The same object written straight into an answer (lists of many words).
void writeJson(http::JsonWriter& out, const VocabItem& item);

// Surrounding white space removed.
std::string trimmed(std::string_view text);

// The key that decides whether two terms are the same word: trimmed, ASCII letters folded.
std::string termKey(std::string_view term);

}  // namespace lumo::server::vocab
