/*
 * Checks a learner's text and returns non-overlapping issues. `Impl` holds the dictionary
 * reference, a `Words` view over it and a `Speller` whose frequency callback ranks candidate
 * words. `check` tokenizes the text, splits it into sentences and runs every rule into one
 * `RuleContext`. It then keeps, for each stretch of text, only the finding with the lowest
 * priority number and returns the survivors in text order.
 */
#include "grammar/grammar.h"

#include <algorithm>
#include <cstdlib>
#include <optional>

#include "dict/dictionary.h"
#include "grammar/rules.h"
#include "grammar/speller.h"
#include "grammar/text.h"
#include "grammar/words.h"

namespace lumo::server::grammar {

GrammarPaths grammarPathsFromEnvironment() {
    GrammarPaths paths;
    // Only a set, non-empty variable overrides the default. An unset or empty `LUMO_HUNSPELL_DIR`
    // keeps `/usr/share/hunspell`.
    if (const char* dir = std::getenv("LUMO_HUNSPELL_DIR"); dir && *dir) paths.hunspellDir = dir;
    return paths;
}

struct GrammarChecker::Impl {
    Impl(const dict::Dictionary& dictionary, const GrammarPaths& paths)
        : dict(dictionary), words(dictionary), speller(paths.hunspellDir, [&dictionary](std::string_view word) {
              // How often WordNet's tagged text saw the word; the words we list (because,
              // which, …) are commoner than any.
              if (Words::functionWord(dict::normaliseWord(word))) return std::size_t(1) << 20;
              // For any other word, the largest WordNet tag count over its lemmas is used. It is 0
              // when morphology finds no lemma. Function words get 1 << 20 = 1,048,576 instead.
              std::size_t most = 0;
              for (const auto& lemma : dictionary.morphology().lemmas(word))
                  most = std::max(most, dictionary.wordnet().tagCount(lemma));
              return most;
          }) {}
    // Kept by reference, and the speller lambda captures the same dictionary, so the dictionary
    // must outlive the checker.
    const dict::Dictionary& dict;
    Words words;
    Speller speller;
};

GrammarChecker::GrammarChecker(const dict::Dictionary& dictionary, const GrammarPaths& paths)
    : _impl(std::make_unique<Impl>(dictionary, paths)) {}

GrammarChecker::~GrammarChecker() = default;

std::vector<Issue> GrammarChecker::check(std::string_view text) const {
    // Empty input returns no issues without tokenizing.
    if (text.empty()) return {};
    const auto tokens = tokenize(text);
    const auto sentences = splitSentences(tokens);
    // A fresh budget for each call, shared by every suggestion lookup the rules make during this
    // one check.
    Speller::Budget budget;
    // The trailing `{}` is the empty `found` list that every rule appends to.
    RuleContext ctx{text, tokens, sentences, _impl->words, _impl->speller, _impl->dict.pronunciation(), budget, {}};
    runRules(ctx);

    // One issue per stretch of text: where two rules see the same words, the more specific
    // one (lower priority number) speaks.
    auto& found = ctx.found;
    // Sorted by priority, then by start; `stable_sort` keeps rule order for exact ties. Example: A
    // (priority 1, 5–9) and B (priority 3, 7–12). A is kept first; B then overlaps A because 7 < 9
    // and 5 < 12, so B is dropped.
    std::stable_sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.priority != b.priority ? a.priority < b.priority : a.issue.start < b.issue.start;
    });
    std::vector<Issue> kept;
    for (auto& f : found) {
        // Half-open ranges: issues that only touch (one's end equals the other's start) do not
        // overlap, so both are kept.
        const bool overlaps = std::any_of(kept.begin(), kept.end(), [&](const Issue& k) {
            return f.issue.start < k.end && k.start < f.issue.end;
        });
        if (!overlaps) kept.push_back(std::move(f.issue));
    }
    // `kept` is in priority order at this point; sorting by start puts the reply in text order.
    std::sort(kept.begin(), kept.end(), [](const Issue& a, const Issue& b) { return a.start < b.start; });
    return kept;
}

}  // namespace lumo::server::grammar
