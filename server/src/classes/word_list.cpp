/*
 * Converts term lists between three forms: request JSON, a checked vector of Term, and stored
 * JSON. It also copies terms into a learner's wordbook. parseTerms validates strictly and throws
 * FormatError naming the failing element, while termsFromJson reads stored JSON leniently.
 * addToWordbook makes one repository add per term in the caller's session.
 */
#include "classes/word_list.h"

#include "classes/format.h"
#include "vocab/vocab_repository.h"

namespace lumo::server::classes {

constexpr std::size_t kMaxTerms = 500;

std::vector<Term> parseTerms(const Json& list, const std::string& where) {
    // The cap is checked before any element is read, so an oversized list fails at once; the
    // message hardcodes 500 and must follow kMaxTerms.
    if (list.size() > kMaxTerms) throw FormatError(where + ": more than 500 terms");
    std::vector<Term> out;
    for (std::size_t i = 0; i < list.size(); ++i) {
        // Error path of one element, e.g. where "words" and i 3 give "words[3]".
        const std::string at = where + "[" + std::to_string(i) + "]";
        format::requireObject(list[i], at);
        format::onlyKeys(list[i], {"term", "meaningVi", "example"}, at);
        Term t{format::trimmed(format::text(list[i], "term", at, true, 100)),
               format::trimmed(format::text(list[i], "meaningVi", at, true, 500)),
               format::trimmed(format::text(list[i], "example", at, false, 500))};
        out.push_back(std::move(t));
    }
    return out;
}

Json termsToJson(const std::vector<Term>& terms) {
    Json out = Json::array();
    for (const auto& t : terms) {
        Json j{{"term", t.term}, {"meaningVi", t.meaningVi}};
        // An empty example is left out rather than written as "", and termsFromJson turns the
        // missing key back into "", so the round trip keeps it empty.
        if (!t.example.empty()) j["example"] = t.example;
        out.push_back(std::move(j));
    }
    return out;
}

std::vector<Term> termsFromJson(const Json& j) {
    std::vector<Term> out;
    // value() with a default gives "" for a missing key, but nlohmann throws a type_error if the
    // key holds a non-string.
    for (const auto& t : j) out.push_back({t.value("term", ""), t.value("meaningVi", ""), t.value("example", "")});
    return out;
}

void addToWordbook(soci::session& s, long long user, const std::vector<Term>& terms, const std::string& sourceType,
                   Millis now) {
    vocab::VocabRepository repo(s);
    for (const auto& t : terms) {
        vocab::NewVocab word;
        word.term = t.term;
        word.meaningVi = t.meaningVi;
        // An empty example leaves sourceSentence at its default instead of setting it to "".
        if (!t.example.empty()) word.sourceSentence = t.example;
        word.sourceType = sourceType;
        repo.add(user, word, now);
    }
}

}  // namespace lumo::server::classes
