/*
 * Finds base forms of English words from WordNet's per-pos exception files and fixed suffix rules.
 * The constructor loads each pos's exception list into two multimaps, form to base and base to
 * form, indexed by the WnPos value. lemmas turns the input into a key with wnKey and asks
 * baseForms, which runs singleWord on the whole key and then on the first and last word of a
 * multi-word key, rebuilding the phrase around each result. Every candidate must be known to the
 * shared WordNet, and addOnce keeps results in first-found order without repeats.
 */
#include "dict/morphology.h"

#include <algorithm>
#include <fstream>
#include <stdexcept>

namespace lumo::server::dict {

namespace {

// A suffix to strip and the ending that replaces it.
struct Rule {
    std::string_view suffix, ending;
};

// WordNet's detachment rules (morph.c), per pos.
const std::vector<Rule>& rules(WnPos pos) {
    // Candidates come out in table order, so for verbs the e-restoring rule is tried first:
    // "hoping" tries "hope" before "hop".
    static const std::vector<Rule> noun{{"s", ""},     {"ses", "s"},  {"xes", "x"},   {"zes", "z"},
                                        {"ches", "ch"}, {"shes", "sh"}, {"men", "man"}, {"ies", "y"}};
    static const std::vector<Rule> verb{{"s", ""},   {"ies", "y"}, {"es", "e"},  {"es", ""},
                                        {"ed", "e"}, {"ed", ""},   {"ing", "e"}, {"ing", ""}};
    static const std::vector<Rule> adj{{"er", ""}, {"est", ""}, {"er", "e"}, {"est", "e"}};
    static const std::vector<Rule> adv{};
    switch (pos) {
        case WnPos::Noun: return noun;
        case WnPos::Verb: return verb;
        case WnPos::Adj: return adj;
        case WnPos::Adv: return adv;
    }
    // Reached only for a WnPos outside the four cases; it yields no rules.
    return adv;
}

// Linear search over short lists; the first position of a value wins.
void addOnce(std::vector<std::string>& out, std::string s) {
    if (std::find(out.begin(), out.end(), s) == out.end()) out.push_back(std::move(s));
}

// Turns a WordNet key back into spaced text: "look_up" becomes "look up".
std::string spaced(std::string s) {
    std::replace(s.begin(), s.end(), '_', ' ');
    return s;
}

}  // namespace

// Lower-cases ASCII A to Z only, so other bytes, UTF-8 included, pass through: "  Look\tUP "
// becomes "look up".
std::string normaliseWord(std::string_view word) {
    std::string out;
    bool pendingSpace = false;
    for (char c : word) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') {
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
    }
    return out;
}

Morphology::Morphology(const std::filesystem::path& wordnetDir)
    : Morphology(std::make_shared<const WordNet>(wordnetDir), wordnetDir) {}

Morphology::Morphology(std::shared_ptr<const WordNet> wordnet, const std::filesystem::path& wordnetDir)
    : _wordnet(std::move(wordnet)) {
    for (WnPos pos : kWnPos) {
        // A missing or unreadable exception file fails the whole construction.
        const auto file = wordnetDir / (std::string(posKey(pos)) + ".exc");
        std::ifstream in(file);
        if (!in) throw std::runtime_error(file.string() + ": cannot be read");
        std::string line;
        while (std::getline(in, line)) {
            // inflected base [base...]
            const auto sp = line.find(' ');
            // A line without a space has no base and is skipped.
            if (sp == std::string::npos) continue;
            const std::string form = line.substr(0, sp);
            std::size_t i = sp + 1;
            while (i < line.size()) {
                std::size_t j = line.find(' ', i);
                if (j == std::string::npos) j = line.size();
                // Doubled spaces give empty tokens, which are not stored.
                if (j > i) {
                    // One form may list several bases, and the multimap keeps every one.
                    _exceptions[static_cast<std::size_t>(pos)].emplace(form, line.substr(i, j - i));
                    _formsOfBase[static_cast<std::size_t>(pos)].emplace(line.substr(i, j - i), form);
                }
                i = j + 1;
            }
        }
    }
}

std::vector<std::string> Morphology::exceptionForms(std::string_view base, WnPos pos) const {
    std::vector<std::string> out;
    const auto& forms = _formsOfBase[static_cast<std::size_t>(pos)];
    auto [b, e] = forms.equal_range(base);
    for (auto it = b; it != e; ++it) addOnce(out, it->second);
    return out;
}

bool Morphology::isExceptionForm(std::string_view form, WnPos pos) const {
    return _exceptions[static_cast<std::size_t>(pos)].find(form) != _exceptions[static_cast<std::size_t>(pos)].end();
}

// Exception bases come first, kept only when WordNet knows them in this pos. Each rule then
// applies when the key is longer than its suffix: noun "boxes" tries "boxe" from "s" and "box"
// from "xes".
std::vector<std::string> Morphology::singleWord(const std::string& key, WnPos pos) const {
    std::vector<std::string> out;
    const auto& exc = _exceptions[static_cast<std::size_t>(pos)];
    auto [b, e] = exc.equal_range(key);
    for (auto it = b; it != e; ++it)
        if (_wordnet->knows(it->second, pos)) addOnce(out, it->second);
    for (const Rule& r : rules(pos)) {
        if (key.size() <= r.suffix.size() || !key.ends_with(r.suffix)) continue;
        std::string base = key.substr(0, key.size() - r.suffix.size());
        base += r.ending;
        // Excluding the key itself keeps lemmas from listing the word twice.
        if (base != key && _wordnet->knows(base, pos)) addOnce(out, std::move(base));
    }
    return out;
}

// Base forms (without the word itself) of a WordNet key with underscores between words.
std::vector<std::string> Morphology::baseForms(const std::string& key, WnPos pos) const {
    std::vector<std::string> out = singleWord(key, pos);
    // A key without '_' is a single word and needs nothing more.
    const auto firstSep = key.find('_');
    if (firstSep == std::string::npos) return out;
    // Collocations inflect in one word: the head verb ("looked up") or the last noun ("ice creams").
    const std::string head = key.substr(0, firstSep), restAfterHead = key.substr(firstSep);
    for (const std::string& base : singleWord(head, pos)) {
        std::string whole = base + restAfterHead;
        if (_wordnet->knows(whole, pos)) addOnce(out, std::move(whole));
    }
    const auto lastSep = key.rfind('_');
    // With one separator both paths run; "ice_creams" splits into "ice_" and "creams", so "cream"
    // yields "ice_cream".
    const std::string tail = key.substr(lastSep + 1), before = key.substr(0, lastSep + 1);
    for (const std::string& base : singleWord(tail, pos)) {
        std::string whole = before + base;
        if (_wordnet->knows(whole, pos)) addOnce(out, std::move(whole));
    }
    return out;
}

std::vector<std::string> Morphology::lemmas(std::string_view word, WnPos pos) const {
    const std::string key = wnKey(word);
    std::vector<std::string> out;
    if (key.empty()) return out;
    // The word itself leads only when WordNet knows it in this pos.
    if (_wordnet->knows(key, pos)) out.push_back(spaced(key));
    for (auto& b : baseForms(key, pos)) addOnce(out, spaced(std::move(b)));
    return out;
}

std::vector<std::string> Morphology::lemmas(std::string_view word) const {
    const std::string key = wnKey(word);
    std::vector<std::string> out;
    if (key.empty()) return out;
    // The word itself is added once if any pos knows it; base forms for every pos follow in kWnPos
    // order.
    for (WnPos pos : kWnPos)
        if (_wordnet->knows(key, pos)) {
            out.push_back(spaced(key));
            break;
        }
    for (WnPos pos : kWnPos)
        for (auto& b : baseForms(key, pos)) addOnce(out, spaced(std::move(b)));
    return out;
}

}  // namespace lumo::server::dict
