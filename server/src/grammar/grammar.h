#pragma once
// The writing check: spelling through Hunspell and our own rules for the mistakes Vietnamese
// learners make most, each issue placed in UTF-16 code units as the client's editor counts.

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::server::dict {
class Dictionary;
}

namespace lumo::server::grammar {

struct Issue {
    int start = 0;         // UTF-16 code units from the start of the text, as the client's editor counts
    int end = 0;           // exclusive
    std::string type;      // "spelling", "grammar", "punctuation", "capitalization" or "style"
    std::string label;     // short Vietnamese label of the kind shown on the card ("Chính tả", "Ngữ pháp", …)
    std::string wrong;     // the text found, exactly as in the input (UTF-8)
    std::string right;     // the replacement
    std::string why;       // a Vietnamese reason that teaches the rule
};

struct GrammarPaths {
    std::filesystem::path hunspellDir = "/usr/share/hunspell";  // en_US.{aff,dic}, en_GB.{aff,dic}
};

// LUMO_HUNSPELL_DIR over the default.
GrammarPaths grammarPathsFromEnvironment();

class GrammarChecker {
public:
    // Built once at start; throws std::runtime_error when a Hunspell dictionary is missing.
    // The dictionary must outlive the checker.
    GrammarChecker(const dict::Dictionary& dictionary, const GrammarPaths& paths = grammarPathsFromEnvironment());
    ~GrammarChecker();
    GrammarChecker(const GrammarChecker&) = delete;
    GrammarChecker& operator=(const GrammarChecker&) = delete;

    // Thread-safe. Issues in text order, never overlapping.
    std::vector<Issue> check(std::string_view utf8Text) const;

    struct Impl;

private:
    std::unique_ptr<Impl> _impl;
};

}  // namespace lumo::server::grammar
