/*
 * Builds a word-by-word Vietnamese gloss from the lexicon. gloss() splits the text with words()
 * into tokens, each remembering the gap before it. At each token it tries the longest run of
 * space-joined tokens down to one word, and replaces a match with the cleaned first meaning from
 * firstMeaning(), which falls back to the morphology's lemmas. Unknown words stay as written and
 * English articles are dropped. meanings() serves single-word lookups, joining up to three
 * distinct meanings.
 */
#include "translate/offline_gloss.h"

#include <algorithm>
#include <cctype>

#include "dict/lexicon.h"
#include "dict/morphology.h"

namespace lumo::server::translate {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string trim(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    return std::string(s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1));
}

// Letters, digits, apostrophes and inner hyphens make a word; bytes of multi-byte UTF-8
// sequences count as letters so "café" stays one word.
bool wordByte(unsigned char c) { return std::isalnum(c) || c == '\'' || c == '-' || c >= 0x80; }

struct Token {
    std::string text;      // the word as written, typographic apostrophes made straight
    std::string before;    // what stood between the previous word and this one
};

// Example: "don’t stop." gives {"don't", ""} and {"stop", " "}, with tail ".". A 0xE2 lead byte
// consumes a whole three-byte sequence: U+2019 inside a word becomes an apostrophe, and any other
// such sequence is separator text that ends the word.
std::vector<Token> words(std::string_view text, std::string& tail) {
    std::vector<Token> out;
    std::string gap;
    bool inWord = false;
    for (std::size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == 0xE2 && i + 2 < text.size()) {  // general punctuation, arrows, symbols: U+2000 and up
            if (inWord && text.compare(i, 3, "\xE2\x80\x99") == 0) {  // ’ inside a word, as in "don’t"
                out.back().text.push_back('\'');
            } else {
                gap.append(text.substr(i, 3));
                inWord = false;
            }
            i += 3;
            continue;
        }
        if (wordByte(c)) {
            if (!inWord) {
                out.push_back({"", std::move(gap)});
                gap.clear();
                inWord = true;
            }
            out.back().text.push_back(text[i]);
        } else {
            gap.push_back(text[i]);
            inWord = false;
        }
        ++i;
    }
    tail = std::move(gap);
    return out;
}

bool onlySpaces(std::string_view s) {
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return c == ' ' || c == '\t'; });
}

bool isArticle(const std::string& w) { return w == "a" || w == "an" || w == "the"; }

}  // namespace

// Nested parentheses are dropped with their contents; a ')' with no open '(' is kept as an
// ordinary character.
std::string withoutParentheses(std::string_view meaning) {
    std::string out;
    int depth = 0;
    for (char c : meaning) {
        if (c == '(') ++depth;
        else if (c == ')' && depth > 0) --depth;
        else if (depth == 0) out.push_back(c);
    }
    // "bàn  " → "bàn", "a (b) c" → "a c"
    std::string collapsed;
    // Removing "(b)" from "a (b) c" leaves "a  c"; trimming and skipping repeated spaces gives "a
    // c".
    for (char c : trim(out)) {
        if (c == ' ' && !collapsed.empty() && collapsed.back() == ' ') continue;
        collapsed.push_back(c);
    }
    return collapsed;
}

std::string firstSynonym(std::string_view meaning) {
    // With neither ',' nor ';' the cut is npos, and the whole trimmed meaning is kept.
    const auto cut = meaning.find_first_of(",;");
    return trim(meaning.substr(0, cut));
}

std::string OfflineGloss::firstMeaning(const std::string& phrase) const {
    // Lemmas are tried only when the phrase itself has no entry, in the order the morphology
    // returns them, stopping at the first lemma with entries.
    auto entries = _lexicon.find(phrase);
    if (entries.empty() && _morphology) {
        for (const auto& lemma : _morphology->lemmas(phrase)) {
            entries = _lexicon.find(lemma);
            if (!entries.empty()) break;
        }
    }
    // Meanings are cleaned before the emptiness test, so one that is only a parenthesis is skipped
    // in favour of the next.
    for (const auto& e : entries)
        for (const auto& vi : e.vi)
            if (auto m = firstSynonym(withoutParentheses(vi)); !m.empty()) return m;
    return {};
}

std::string OfflineGloss::meanings(std::string_view word) const {
    std::string key = trim(word);
    std::span<const dict::LexEntry> entries = _lexicon.find(key);
    if (entries.empty() && _morphology) {
        // The lexicon is first searched with the trimmed word as typed; lemmas come from its
        // lower-cased form.
        for (const auto& lemma : _morphology->lemmas(lower(key))) {
            entries = _lexicon.find(lemma);
            if (!entries.empty()) break;
        }
    }
    if (entries.empty()) return {};
    // The first two meanings of the most used part of speech, then the first of the next one.
    std::vector<std::string> picked;
    auto add = [&](const std::string& m) {
        if (!m.empty() && std::find(picked.begin(), picked.end(), m) == picked.end()) picked.push_back(m);
    };
    // Example: entries[0].vi {"a","a","b","c"} and entries[1].vi {"d"} give "a; b; d", because
    // add() skips duplicates and empties without using a slot.
    for (std::size_t i = 0; i < entries[0].vi.size() && picked.size() < 2; ++i) add(entries[0].vi[i]);
    for (std::size_t e = 1; e < entries.size() && picked.size() < 3; ++e)
        if (!entries[e].vi.empty()) add(entries[e].vi[0]);
    std::string out;
    for (const auto& m : picked) out += (out.empty() ? "" : "; ") + m;
    return out;
}

std::string OfflineGloss::gloss(std::string_view text) const {
    std::string tail;
    const auto tokens = words(text, tail);
    const std::size_t longest = std::max<std::size_t>(1, _lexicon.longestEntryWords());
    std::string out;
    bool knewAny = false;
    auto append = [&](const std::string& gap, const std::string& piece) {
        // Keep punctuation as written; a run of spaces becomes one.
        if (onlySpaces(gap)) {
            // A single space is added only between pieces, so runs are never doubled. Other gaps,
            // such as ", ", are copied verbatim unless they are blank at the very start.
            if (!out.empty() && out.back() != ' ') out += ' ';
        } else if (!out.empty() || !trim(gap).empty()) {
            out += gap;
        }
        out += piece;
    };
    for (std::size_t i = 0; i < tokens.size();) {
        std::size_t used = 0;
        std::string meaning;
        // Longest first: with longest 2, "ice cream" is looked up before "ice". Tokens join only
        // across gaps of spaces or tabs, so "ice, cream" never forms a phrase.
        for (std::size_t len = std::min(longest, tokens.size() - i); len >= 1 && used == 0; --len) {
            std::string phrase = lower(tokens[i].text);
            bool joined = true;
            for (std::size_t k = 1; k < len && joined; ++k) {
                joined = onlySpaces(tokens[i + k].before);
                phrase += " " + lower(tokens[i + k].text);
            }
            if (!joined) continue;
            if (len == 1 && isArticle(phrase)) break;  // Vietnamese has no articles: "the" is left out
            meaning = firstMeaning(phrase);
            if (!meaning.empty()) used = len;
        }
        if (used == 0) {
            const auto w = lower(tokens[i].text);
            // An unmatched article contributes only its preceding gap, and append() adds no second
            // space after it.
            if (isArticle(w)) {
                append(tokens[i].before, "");
                ++i;
                continue;
            }
            append(tokens[i].before, tokens[i].text);
            ++i;
            continue;
        }
        knewAny = true;
        append(tokens[i].before, meaning);
        i += used;
    }
    // A text with no known word answers empty rather than echoing the English back.
    if (!knewAny) return {};
    out += trim(tail).empty() ? "" : trim(tail);
    return trim(out);
}

}  // namespace lumo::server::translate
