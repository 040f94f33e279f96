#pragma once
// Base forms of inflected English words, the way WordNet's morphy finds them: the exception
// lists first ("geese" -> "goose", "taught" -> "teach"), then suffix detachment ("running" ->
// "run" via the list, "cats" -> "cat" via the rules), keeping only forms WordNet knows.

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dict/wordnet.h"

namespace lumo::server::dict {

class Morphology {
public:
    explicit Morphology(const std::filesystem::path& wordnetDir);  // /usr/share/wordnet
    explicit Morphology(std::shared_ptr<const WordNet> wordnet, const std::filesystem::path& wordnetDir);

    // All pos: the word itself first when WordNet knows it, then its base forms, each once, in
    // pos order noun, verb, adj, adv. Lower case with single spaces ("look up"); case and
    // surrounding blanks of the input do not matter. Empty when WordNet knows no form.
    std::vector<std::string> lemmas(std::string_view word) const;
    std::vector<std::string> lemmas(std::string_view word, WnPos pos) const;

    // The exception lists read the other way: the listed forms of a base ("teach" -> "taught";
    // "go" -> "gone", "went"), and whether a form is listed at all.
    std::vector<std::string> exceptionForms(std::string_view base, WnPos pos) const;
    bool isExceptionForm(std::string_view form, WnPos pos) const;

    const WordNet& wordnet() const { return *_wordnet; }

private:
    std::vector<std::string> baseForms(const std::string& key, WnPos pos) const;
    std::vector<std::string> singleWord(const std::string& key, WnPos pos) const;

    std::shared_ptr<const WordNet> _wordnet;
    std::array<std::multimap<std::string, std::string, std::less<>>, 4> _exceptions;
    std::array<std::multimap<std::string, std::string, std::less<>>, 4> _formsOfBase;
};

// Lower case, trimmed, inner blanks collapsed to one space: the key every lookup uses.
std::string normaliseWord(std::string_view word);

}  // namespace lumo::server::dict
