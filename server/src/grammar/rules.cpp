/*
 * Implements every check the grammar checker runs. `Rules` walks each sentence: for every ASCII
 * word token it applies a fixed sequence of word rules, then two whole-sentence rules (capital at
 * the start, final stop). A separate spacing pass then covers the whole token list. Each finding
 * goes through `add`/`addRaw` into `ctx.found` with a UTF-16 range, the text as written, a
 * replacement, a Vietnamese reason and a priority; the caller resolves overlaps. The neighbour
 * helpers `next`/`prev` step over exactly one space token inside the current sentence `s`. `s` and
 * `pastMarker` are reset for each sentence.
 */
#include "grammar/rules.h"

#include <algorithm>
#include <array>
#include <optional>
#include <unordered_set>

#include "dict/pronunciation.h"

namespace lumo::server::grammar {

namespace {

// The "no token" marker that `next`/`prev` return. `lower`, `is` and the other index helpers
// accept it and treat it as matching nothing.
constexpr std::size_t npos = static_cast<std::size_t>(-1);
using Set = std::unordered_set<std::string_view>;

// Any type not listed, including `"style"`, gets the style label.
std::string_view labelOf(std::string_view type) {
    if (type == "spelling") return "Chính tả";
    if (type == "grammar") return "Ngữ pháp";
    if (type == "punctuation") return "Dấu câu";
    if (type == "capitalization") return "Viết hoa";
    return "Văn phong";
}

// Wraps a word in curly quotes for the Vietnamese reason texts.
std::string q(std::string_view s) { return "“" + std::string(s) + "”"; }

bool isWord(const Token& t) { return t.kind == TokenKind::Word; }
bool isWordOrNumber(const Token& t) { return t.kind == TokenKind::Word || t.kind == TokenKind::Number; }

// Looks only at the first byte, so a word starting with a non-ASCII capital does not count.
bool capitalised(std::string_view w) { return !w.empty() && isUpperAscii(w[0]); }
bool allLower(std::string_view w) {
    return std::none_of(w.begin(), w.end(), [](char c) { return isUpperAscii(c); });
}
// Needs no lowercase ASCII letter and at least two capitals. "MBA" and "U.S" qualify; "I", "A" and
// "A1" (one letter) do not.
bool allCaps(std::string_view w) {
    int letters = 0;
    for (char c : w) {
        if (isLowerAscii(c)) return false;
        if (isUpperAscii(c)) ++letters;
    }
    return letters >= 2;
}
// "Hanoi", "Minh": a capital, then only small letters.
bool titleCase(std::string_view w) { return capitalised(w) && allLower(w.substr(1)); }

// Changes only an ASCII lowercase first byte. An already-capital or non-ASCII first letter is
// returned unchanged.
std::string capitalise(std::string s) {
    if (!s.empty() && isLowerAscii(s[0])) s[0] = static_cast<char>(s[0] - 'a' + 'A');
    return s;
}

// A syllable of Vietnamese typed without its marks ("pho", "banh", "nguyen"): onset, vowels, coda.
bool vietnameseSyllable(std::string_view w) {
    // Every onset is tried, not just the first that matches, and the empty onset lets
    // vowel-initial words such as "ao" match. Example: "nguyen" takes "ng", coda "n", vowels "uye"
    // → true. "strong" fails because every split leaves consonants among the vowels.
    static const std::array<std::string_view, 27> onsets{"ngh", "ng", "nh", "ch", "gh", "gi", "kh", "ph", "qu", "th",
                                                         "tr", "b",  "c",  "d",  "g",  "h",  "k",  "l",  "m",  "n",
                                                         "p",  "r",  "s",  "t",  "v",  "x",  ""};
    static const std::array<std::string_view, 9> codas{"ng", "nh", "ch", "c", "m", "n", "p", "t", ""};
    for (auto onset : onsets) {
        if (!w.starts_with(onset)) continue;
        const auto rest = w.substr(onset.size());
        for (auto coda : codas) {
            // A coda must leave at least one character for the vowel part, so "ng" alone is not a
            // syllable.
            if (!rest.ends_with(coda) || rest.size() <= coda.size()) continue;
            const auto vowels = rest.substr(0, rest.size() - coda.size());
            // The vowel group is one to three letters, drawn only from a, e, i, o, u, y.
            if (vowels.size() <= 3 && vowels.find_first_not_of("aeiouy") == std::string_view::npos) return true;
        }
    }
    return false;
}

const Set& conjunctions() {
    static const Set set{"and", "but", "so", "because", "when", "if", "that", "or", "while", "although", "though",
                         "after", "before", "until", "where", "then", "think", "know", "believe", "said", "says"};
    return set;
}

class Rules {
public:
    // Holds references into the context; a `Rules` object lives only for one `runRules` call.
    explicit Rules(RuleContext& ctx) : c(ctx), t(ctx.tokens), w(ctx.words) {}

    void run() {
        // The sentence rules all finish before spacing starts. Within equal priorities, the
        // caller's stable sort keeps this order. Spacing indexes the whole token list, not the
        // sentence bounds.
        for (const auto& s : c.sentences) sentence(s);
        for (std::size_t i = 0; i < t.size(); ++i) spacing(i);
    }

private:
    RuleContext& c;
    const std::vector<Token>& t;
    const Words& w;
    // The sentence being checked. `next`, `prev` and the sentence rules bound themselves by its
    // `first` and `last`.
    Sentence s{};

    // ---- helpers ---------------------------------------------------------------------------

    void add(std::size_t first, std::size_t last, std::string_view type, std::string right, std::string why,
             int priority) {
        // The range runs from the first token's start to the last token's end, so a two-word issue
        // also covers the space between the words.
        addRaw(t[first].byteStart, t[last].byteEnd, t[first].u16Start, t[last].u16End, type, std::move(right),
               std::move(why), priority);
    }
    void addRaw(std::size_t byteStart, std::size_t byteEnd, int u16Start, int u16End, std::string_view type,
                std::string right, std::string why, int priority) {
        Issue issue;
        issue.start = u16Start;
        issue.end = u16End;
        issue.type = std::string(type);
        issue.label = std::string(labelOf(type));
        // `wrong` is cut from the original bytes, so it keeps the writer's case and spacing
        // exactly.
        issue.wrong = std::string(c.text.substr(byteStart, byteEnd - byteStart));
        issue.right = std::move(right);
        issue.why = std::move(why);
        c.found.push_back({std::move(issue), priority});
    }

    // The word after token i, when only a plain space stands between them.
    std::size_t next(std::size_t i) const {
        // Fails when i + 2 would pass the sentence's last token, so the last word of a sentence
        // never has a next word. A comma directly after the word also ends the search.
        if (i == npos || i + 2 > s.last || t[i + 1].kind != TokenKind::Space) return npos;
        return isWordOrNumber(t[i + 2]) ? i + 2 : npos;
    }
    std::size_t prev(std::size_t i) const {
        // The mirror of `next`: i must be at least two tokens past the sentence start, with a
        // space and then a word or number before it.
        if (i == npos || i < s.first + 2 || t[i - 1].kind != TokenKind::Space) return npos;
        return isWordOrNumber(t[i - 2]) ? i - 2 : npos;
    }
    const std::string& lower(std::size_t i) const {
        // A static empty string, so `lower(npos)` can be compared against any set and matches
        // nothing.
        static const std::string none;
        return i == npos ? none : t[i].lower;
    }
    bool is(std::size_t i, std::initializer_list<std::string_view> options) const {
        // Only word tokens can match; numbers never do.
        if (i == npos || !isWord(t[i])) return false;
        return std::find(options.begin(), options.end(), std::string_view(t[i].lower)) != options.end();
    }
    // Nothing but a comma, a conjunction or the sentence start before token i.
    bool clauseStart(std::size_t i) const {
        // When a comma precedes i, `prev` finds punctuation rather than a word, returns `npos`,
        // and the token counts as a clause start.
        const std::size_t p = prev(i);
        return p == npos || conjunctions().contains(lower(p));
    }
    // Skips one adverb of frequency ("she always go").
    std::size_t verbAfter(std::size_t subject) const {
        // Only one adverb is skipped. "she always go" reaches "go"; "she always often go" stops at
        // "often".
        std::size_t v = next(subject);
        if (v != npos && Words::frequencyAdverb(lower(v))) v = next(v);
        return v;
    }
    std::string_view textOf(std::size_t i) const { return t[i].text; }
    std::string asWritten(std::size_t i) const { return std::string(t[i].text); }

    // ---- one sentence ----------------------------------------------------------------------

    void sentence(const Sentence& sentence) {
        // Copied into the member so the helpers see this sentence's bounds.
        s = sentence;
        // Computed once per sentence, before any word rule, because `pastTime` and its reasons
        // need `pastMarker`.
        const bool past = pastContext();
        for (std::size_t i = s.first; i <= s.last; ++i) {
            if (!isWordOrNumber(t[i])) continue;
            // Word rules run only on ASCII word tokens; numbers serve only as neighbours.
            if (isWord(t[i]) && t[i].ascii) {
                // A reported irregular form skips every later rule for this token, so "goed" is
                // not also flagged as a spelling error.
                if (irregularForm(i)) continue;
                uncountable(i);
                patterns(i);
                if (past) pastTime(i);
                agreement(i);
                beWithVerb(i);
                confusion(i);
                article(i);
                repeated(i);
                pronounI(i);
                spelling(i);
            }
        }
        // The whole-sentence rules run once, after every word rule.
        sentenceStart();
        finalStop();
    }

    // ---- irregular forms made regular ----------------------------------------------------

    bool irregularForm(std::size_t i) {
        const auto& lw = lower(i);
        // Only words lowercase after their first letter are tried: "Goed" is, "GOED" is not.
        if (!allLower(textOf(i).substr(1))) return false;
        const auto found = w.overregularised(lw);
        if (!found) return false;
        // Nothing to report when the stored correct form is the word itself.
        if (found->right == lw) return false;
        // "hanged", "shined", "persons" are words too; "gooder" never is, whatever Hunspell says,
        // and after "the" or "my", "mans" and "foots" can only be nouns.
        static const Set strongNouns{"man", "woman", "foot", "tooth", "child", "mouse", "goose"};
        // Example: "my foots" gives a Plural with base "foot" after "my", so `nounPlace` is true.
        // The word is then reported even if the speller knows "foots".
        const bool nounPlace = found->kind == Overregularised::Plural && strongNouns.contains(found->base) &&
                               is(prev(i), {"the", "my", "your", "his", "her", "our", "their", "these", "those",
                                            "two", "three", "four", "five", "many", "some", "all", "both"});
        // Comparatives are always reported. A past or plural is dropped when the speller knows the
        // word and it is not in noun position: "hanged" is accepted.
        if (found->kind != Overregularised::Comparative && !nounPlace && c.speller.known(textOf(i))) return false;
        std::string right = found->right;
        std::string why;
        switch (found->kind) {
        case Overregularised::Past: {
            std::size_t p = prev(i);
            // One frequency adverb is skipped, so in "have always goed" the word checked for a
            // perfect is "have". The replacement is then the participle from `verbForm`, not the
            // simple past.
            if (p != npos && Words::frequencyAdverb(lower(p))) p = prev(p);
            const bool perfect = is(p, {"have", "has", "had", "having", "been", "be", "being", "is", "are", "was",
                                        "were", "am", "get", "got", "gets", "i've", "you've", "we've", "they've"});
            if (perfect) right = w.verbForm(found->base, VerbForm::Participle);
            why = q(found->base) + " là động từ bất quy tắc: " + (perfect ? "quá khứ phân từ" : "quá khứ") + " là " +
                  q(right) + ", không thêm -ed.";
            break;
        }
        case Overregularised::Plural:
            why = q(found->base) + " có số nhiều bất quy tắc là " + q(right) + ", không thêm -s.";
            break;
        case Overregularised::Comparative:
            why = q(found->base) + " so sánh bất quy tắc: " + q(right) + ", không thêm -er/-est.";
            break;
        }
        // `matchCase` keeps a capital: "Goed" gets a capitalised replacement.
        add(i, i, "grammar", matchCase(textOf(i), right), why, kIrregularForm);
        return true;
    }

    // ---- uncountable nouns ------------------------------------------------------------------

    static std::optional<std::string> uncountablePlural(std::string_view lw) {
        // The uncountable nouns whose made-up plural is reported.
        static const std::array<std::string_view, 20> nouns{
            "information", "advice",   "furniture", "equipment", "homework", "housework", "luggage",
            "baggage",     "knowledge", "feedback", "software",  "hardware", "music",     "traffic",
            "scenery",     "jewelry",  "jewellery", "machinery", "garbage",  "rubbish"};
        for (auto n : nouns) {
            // The plural is built as "y" → "ies" ("scenery" → "sceneries"), "sh" → "es" ("rubbish"
            // → "rubbishes"), otherwise "+s" ("advices"). The token is compared with that built
            // form.
            std::string plural = n.ends_with("y") ? std::string(n.substr(0, n.size() - 1)) + "ies" : std::string(n) + "s";
            if (n.ends_with("sh")) plural = std::string(n) + "es";
            if (lw == plural) return std::string(n);
        }
        return std::nullopt;
    }

    void uncountable(std::size_t i) {
        if (const auto noun = uncountablePlural(lower(i))) {
            const std::size_t p = prev(i);
            const std::string why = q(*noun) + " là danh từ không đếm được, không có dạng số nhiều: nói " + q(*noun) +
                                    " hoặc " + q("some " + *noun) + ".";
            // "many informations" is reported as one issue over both words, with the replacement
            // "a lot of information". "Many" at a capital gives "A lot of information".
            if (is(p, {"many"}))
                add(p, i, "grammar", matchCase(textOf(p), "a lot of " + *noun),
                    q(*noun) + " là danh từ không đếm được: không dùng “many” và không thêm -s; nói " +
                        q("a lot of " + *noun) + ".",
                    kUncountable);
            else
                add(i, i, "grammar", matchCase(textOf(i), *noun), why, kUncountable);
            return;
        }
        // "an advice": only where the noun stands alone, not in "an information desk".
        static const Set alone{"advice", "information", "furniture", "equipment", "homework", "luggage",
                               "baggage", "feedback", "news", "knowledge"};
        // The second check, after the plural check: "a"/"an" directly before an uncountable noun.
        if (!is(i, {"a", "an"})) return;
        const std::size_t n = next(i);
        // The noun must be written all lowercase, so "an Information Desk" is left alone.
        if (n == npos || !alone.contains(lower(n)) || !allLower(textOf(n))) return;
        if (lower(n) == "knowledge") {
            const std::size_t after = next(n);
            if (is(after, {"of"})) return;  // "a good knowledge of"
        }
        const std::size_t after = next(n);
        // The word after the noun must be absent, a function word or an auxiliary. Any other word,
        // as in "an information desk", is taken as a noun the first one describes.
        if (after != npos && !Words::functionWord(lower(after)) && !Words::auxiliary(lower(after))) return;
        const std::string& noun = lower(n);
        // The range covers the article and the noun: "an advice" → "a piece of advice". The case
        // follows the article.
        add(i, n, "grammar", matchCase(textOf(i), "a piece of " + noun),
            q(noun) + " là danh từ không đếm được: không dùng “a/an” trước nó; nói " + q("some " + noun) + " hoặc " +
                q("a piece of " + noun) + ".",
            kUncountable);
    }

    // ---- past time with a present verb ----------------------------------------------------

    std::string pastMarker;

    bool pastContext() {
        // Cleared for every sentence, so a marker never carries over to the next one.
        pastMarker.clear();
        static const Set lastWhat{"night",   "week",    "month",   "year",     "weekend", "summer",
                                  "winter",  "spring",  "autumn",  "fall",     "time",    "monday",
                                  "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday",
                                  "semester", "term"};
        static const Set notPast{"tomorrow", "next", "will", "won't", "now", "today", "usually", "always",
                                 "every", "often", "sometimes", "since", "if", "going", "tonight", "soon"};
        for (std::size_t i = s.first; i <= s.last; ++i) {
            // A straight or opening curly double quote anywhere in the sentence turns the
            // past-time rule off for the whole sentence.
            if (t[i].kind == TokenKind::Punct && (t[i].text == "\"" || t[i].text == "“")) return false;
            if (!isWord(t[i])) continue;
            const auto& lw = t[i].lower;
            if (notPast.contains(lw) || lw.ends_with("'ll")) return false;
            // Only the first marker is kept; it is quoted back in every past-time reason for the
            // sentence.
            if (pastMarker.empty()) {
                // Examples: "three days ago" gives "days ago"; "Last week" gives "Last week" as
                // written. "last" counts only before a word in `lastWhat`.
                if (lw == "yesterday") pastMarker = asWritten(i);
                else if (lw == "ago" && prev(i) != npos) pastMarker = std::string(textOf(prev(i))) + " ago";
                else if (lw == "last" && next(i) != npos && lastWhat.contains(lower(next(i))))
                    pastMarker = asWritten(i) + " " + asWritten(next(i));
            }
        }
        return !pastMarker.empty();
    }

    void pastTime(std::size_t i) {
        static const Set subjects{"i", "you", "we", "they", "he", "she"};
        const auto& lw = lower(i);
        // "it" counts as a subject only at a clause start or after a listed time word. In
        // "Yesterday it rain", `clauseStart` fails but the previous word is "yesterday".
        const bool itSubject = lw == "it" && (clauseStart(i) || is(prev(i), {"yesterday", "ago", "night", "week",
                                                                            "month", "year", "weekend", "summer"}));
        if (!subjects.contains(lw) && !itSubject) return;
        // An auxiliary before the subject marks a question or inversion, and the verb after it
        // stays plain.
        if (Words::auxiliary(lower(prev(i)))) return;  // "did you go"
        std::size_t v = verbAfter(i);
        if (v == npos || !isWord(t[v]) || !allLower(textOf(v))) return;
        const auto& lv = lower(v);
        std::string right;
        if (lv == "am" || lv == "is") right = "was";
        else if (lv == "are") right = (lw == "i" || lw == "he" || lw == "she" || lw == "it") ? "was" : "were";
        else if (lv == "don't" || lv == "doesn't") right = "didn't";
        else if (lv == "do" || lv == "does") right = "did";
        else if (lv == "have" || lv == "has") right = "had";
        else if (w.plainVerb(lv)) right = w.verbForm(lv, VerbForm::Past);
        else if (auto base = w.baseOfThirdPerson(lv); base && w.plainVerb(*base)) right = w.verbForm(*base, VerbForm::Past);
        // No issue when no form was found or the word is already past.
        if (right.empty() || right == lv) return;
        pastVerb(v, right);
        // "... and teach my brother": the same subject's next verb is in the past too.
        for (std::size_t k = v + 1; k + 2 <= s.last; ++k) {
            if (!is(k, {"and"})) continue;
            const std::size_t v2 = next(k), obj = next(v2);
            if (v2 == npos || !w.plainVerb(lower(v2)) || !allLower(textOf(v2))) break;
            if (!is(obj, {"my", "your", "his", "her", "our", "their", "the", "a", "an", "this", "that", "me",
                          "him", "them", "us", "it", "some", "to"}))
                break;
            pastVerb(v2, w.verbForm(lower(v2), VerbForm::Past));
            break;
        }
    }

    void pastVerb(std::size_t v, const std::string& right) {
        add(v, v, "grammar", right,
            "Câu có " + q(pastMarker) + " nói về quá khứ, nên động từ chia ở thì quá khứ: " + q(textOf(v)) + " → " +
                q(right) + ".",
            kPastTime);
    }

    // ---- subject and verb -----------------------------------------------------------------

    void agreement(std::size_t i) {
        const auto& lw = lower(i);
        // "it" counts as third person only at a clause start, so "made it work" is not read as a
        // subject followed by a verb.
        const bool third = lw == "he" || lw == "she" || (lw == "it" && clauseStart(i));
        const bool plural = lw == "we" || lw == "they";
        // "there" and irregular plural nouns go to their own rules and never reach the pronoun
        // checks below.
        if (lw == "there") return thereIs(i);
        if (irregularPlural(i)) return pluralNoun(i);
        if (!third && !plural && lw != "i" && lw != "you") return;
        if (is(prev(i), {"and", "or", "nor"})) return;  // "my friend and I are"
        const std::size_t v = verbAfter(i);
        if (v == npos || !isWord(t[v]) || !allLower(textOf(v))) return;
        const auto& lv = lower(v);
        const std::string subject = asWritten(i);
        std::string right;
        // The first pass replaces a wrong form of be, have or do. Plain "do"/"does" is changed
        // only before "not": "he do not" → "does".
        if (third) {
            if (lv == "don't") right = "doesn't";
            else if (lv == "haven't") right = "hasn't";
            else if (lv == "aren't") right = "isn't";
            else if (lv == "are" || lv == "am") right = "is";
            else if (lv == "have") right = "has";
            else if (lv == "do" && is(next(v), {"not"})) right = "does";
        } else if (lw == "i") {
            if (lv == "is" || lv == "are") right = "am";
            else if (lv == "has") right = "have";
            else if (lv == "doesn't") right = "don't";
            else if (lv == "hasn't") right = "haven't";
            else if (lv == "does" && is(next(v), {"not"})) right = "do";
        } else {  // we, they, you
            if (lv == "is" || lv == "am") right = "are";
            else if (lv == "was") right = "were";
            else if (lv == "has") right = "have";
            else if (lv == "doesn't") right = "don't";
            else if (lv == "hasn't") right = "haven't";
            else if (lv == "isn't") right = "aren't";
            else if (lv == "wasn't") right = "weren't";
            else if (lv == "does" && is(next(v), {"not"})) right = "do";
        }
        // A match here is reported and ends the rule, so the -s checks below never see be, have or
        // do.
        if (!right.empty()) {
            add(v, v, "grammar", right,
                "Chủ ngữ " + q(subject) + " đi với " + q(right) + ", không đi với " + q(textOf(v)) + ".", kAgreement);
            return;
        }
        // The auxiliary check applies only to the -s rules below; the first pass has already run.
        if (Words::auxiliary(lower(prev(i)))) return;  // "does she go", "can it work"
        // Example: "she go" → `thirdPerson("go")`. The exceptions cover "need not", a bare "be"
        // and the mandative "that he go".
        if (third && w.plainVerb(lv)) {
            if (lv == "need" && is(next(v), {"not"})) return;  // "she need not worry"
            if (lv == "be") return;
            if (is(prev(i), {"that"})) return;  // "I suggest that he go"
            const std::string fixed = w.thirdPerson(lv);
            add(v, v, "grammar", fixed,
                "Chủ ngữ ngôi thứ ba số ít (" + subject + ") ở thì hiện tại đơn: động từ thêm -s/-es, " + q(lv) + " → " +
                    q(fixed) + ".",
                kAgreement);
        } else if ((plural || lw == "i")) {
            // Example: "they goes" → base "go". The fix is skipped when the base is "be" or not a
            // plain verb. "you" does not enter this branch.
            const auto base = w.baseOfThirdPerson(lv);
            if (!base || base == "be" || !w.plainVerb(*base)) return;
            add(v, v, "grammar", *base,
                "Chủ ngữ " + q(subject) + " không phải ngôi thứ ba số ít: động từ giữ nguyên mẫu, " + q(lv) + " → " +
                    q(*base) + ".",
                kAgreement);
        }
    }

    // A listed plural counts as a subject at a clause start or after a conjunction, or after a
    // determiner that itself starts a clause. "My children is" qualifies; "saw the children is"
    // does not.
    bool irregularPlural(std::size_t i) const {
        static const Set nouns{"children", "people", "men", "women", "feet", "teeth", "mice", "geese"};
        if (!nouns.contains(lower(i))) return false;
        const std::size_t p = prev(i);
        if (p == npos || conjunctions().contains(lower(p))) return true;
        return is(p, {"the", "these", "those", "my", "your", "his", "her", "our", "their", "many", "some", "all",
                      "both", "most", "two", "three", "several"}) &&
               clauseStart(p);
    }

    void pluralNoun(std::size_t i) {
        const std::size_t v = next(i);
        if (v == npos || !isWord(t[v]) || !allLower(textOf(v))) return;
        const auto& lv = lower(v);
        std::string right;
        if (lv == "is") right = "are";
        else if (lv == "was") right = "were";
        else if (lv == "has") right = "have";
        else if (lv == "doesn't") right = "don't";
        else if (auto base = w.baseOfThirdPerson(lv); base && w.plainVerb(*base)) {
            // "people skills are": a noun after a noun; a verb is followed by what it does.
            const std::size_t after = next(v);
            // Example: in "people skills are", v = "skills" and the word after it is the auxiliary
            // "are". So "skills" is taken as a noun and nothing is reported.
            if (after != npos && (Words::auxiliary(lower(after)) || w.baseOfThirdPerson(lower(after)))) return;
            right = *base;
        }
        if (right.empty()) return;
        add(v, v, "grammar", right,
            q(textOf(i)) + " là danh từ số nhiều, nên động từ chia theo số nhiều: " + q(lv) + " → " + q(right) + ".",
            kAgreement);
    }

    void thereIs(std::size_t i) {
        // Only "there" at a clause start is checked, so "is there" and "go there" are skipped.
        if (!clauseStart(i)) return;  // "is there", "go there"
        const std::size_t be = next(i);
        const std::size_t n = next(be);
        if (be == npos || n == npos || !allLower(textOf(be))) return;
        static const Set pluralStart{"many", "several", "two", "three", "four", "five", "six", "seven",
                                     "eight", "nine", "ten", "lots", "these", "those", "both"};
        if (is(be, {"is", "was"})) {
            // A number other than "1" or "0" counts as plural: "There is 3 cats" → "are".
            bool plural = pluralStart.contains(lower(n)) ||
                          (t[n].kind == TokenKind::Number && t[n].text != "1" && t[n].text != "0");
            // After "some" or "no", the word after that decides: "There is some books" → "are";
            // "There is some water" → nothing.
            if (!plural && is(n, {"some", "no"})) {
                const std::size_t noun = next(n);
                plural = noun != npos && regularPlural(lower(noun));
            }
            // Otherwise the noun itself must be a regular -s plural, or "people" or "children".
            if (!plural) plural = regularPlural(lower(n)) || lower(n) == "people" || lower(n) == "children";
            if (!plural) return;
            const std::string right = lower(be) == "is" ? "are" : "were";
            add(be, be, "grammar", right,
                "Sau “there” động từ chia theo danh từ đứng sau: danh từ số nhiều thì dùng " + q("there " + right) + ".",
                kAgreement);
        } else if (is(be, {"are", "were"}) && is(n, {"a", "an"})) {
            static const Set quantity{"lot", "few", "couple", "number", "variety", "range", "great", "dozen",
                                      "hundred", "thousand", "million", "bunch", "total", "handful", "series"};
            const std::size_t after = next(n);
            if (after == npos || quantity.contains(lower(after))) return;
            const std::string right = lower(be) == "are" ? "is" : "was";
            add(be, be, "grammar", right,
                "Sau “there” động từ chia theo danh từ đứng sau: " + q(asWritten(n)) + " là số ít, nên dùng " +
                    q("there " + right) + ".",
                kAgreement);
        }
    }

    // "books", "students": the -s plural of a WordNet noun that is not itself a singular word.
    bool regularPlural(std::string_view lw) const {
        static const Set singular{"news", "physics", "mathematics", "economics", "politics", "series", "species",
                                  "means", "athletics", "gymnastics", "ethics", "statistics", "this", "is", "was",
                                  "has", "does", "his", "yes", "us", "bus", "gas", "plus", "less", "unless", "thus"};
        // Words shorter than three letters, words ending in "ss" ("class") and the listed singular
        // -s words are never plural.
        if (lw.size() < 3 || !lw.ends_with("s") || lw.ends_with("ss") || singular.contains(lw)) return false;
        if (Words::functionWord(lw) || Words::uncountable(lw)) return false;
        std::string base(lw.substr(0, lw.size() - 1));
        // Examples: "books" → "book" is a noun → plural. "boxes" is reached through the "es" check
        // ("box"), and "cities" through the "ies" check ("city").
        if (w.noun(base) && !w.adjective(lw)) return true;
        if (lw.ends_with("es") && w.noun(lw.substr(0, lw.size() - 2))) return true;
        if (lw.ends_with("ies") && w.noun(std::string(lw.substr(0, lw.size() - 3)) + "y")) return true;
        return false;
    }

    // ---- be + plain verb ("I am agree") -------------------------------------------------

    void beWithVerb(std::size_t i) {
        const auto& lb = lower(i);
        std::string subject;  // set when the subject and "be" are one token ("I'm")
        static const std::array<std::pair<std::string_view, std::string_view>, 4> joined{
            {{"i'm", "I"}, {"you're", "you"}, {"we're", "we"}, {"they're", "they"}}};
        for (const auto& [form, who] : joined)
            if (lb == form) subject = std::string(textOf(i).substr(0, who.size()));
        const bool be = lb == "am" || lb == "is" || lb == "are" || lb == "was" || lb == "were";
        if (!be && subject.empty()) return;
        const std::size_t v = next(i);
        if (v == npos || !isWord(t[v]) || !allLower(textOf(v))) return;
        const auto& lv = lower(v);
        // Only verbs that nothing else can be: "is open", "is fun", "is like" are fine.
        if (!w.plainVerb(lv) || w.noun(lv) || w.adjective(lv) || w.adverb(lv) || lv.ends_with("ed") ||
            lv.ends_with("ing") || lv.ends_with("en"))
            return;
        // Verbs whose participle equals their base; after "be" they may be passives or perfects.
        static const Set participleToo{"come", "become", "run", "overcome", "cut", "put", "set", "hit", "let"};
        if (participleToo.contains(lv)) return;
        std::string fixed;
        if (!subject.empty()) {
            fixed = subject + " " + lv;
            add(i, v, "grammar", fixed,
                "Không dùng “am/is/are” trước một động từ: " + q(lv) + " đã là động từ, nên nói " + q(fixed) +
                    ", không nói " + q(std::string(c.text.substr(t[i].byteStart, t[v].byteEnd - t[i].byteStart))) + ".",
                kAgreement);
            return;
        }
        const std::size_t p = prev(i);
        // The replacement keeps the tense the be-form carried: "was go" → past form, "is enjoy" →
        // "enjoys", am/are → the plain verb. The range covers both words.
        if (lb == "was" || lb == "were") fixed = w.verbForm(lv, VerbForm::Past);
        else if (lb == "is") fixed = w.thirdPerson(lv);
        else fixed = lv;
        // Nothing is reported when an auxiliary stands before the be-form.
        if (p != npos && Words::auxiliary(lower(p))) return;
        add(i, v, "grammar", fixed,
            "Không dùng " + q(textOf(i)) + " trước một động từ: " + q(lv) + " đã là động từ chính của câu, nên viết " +
                q(fixed) + ".",
            kAgreement);
    }

    // ---- fixed patterns learners carry over ------------------------------------------------

    void patterns(std::size_t i) {
        const auto& l = lower(i);
        const std::size_t n = next(i);
        // Every pattern below needs a following word.
        if (n == npos || !isWord(t[n])) return;
        const auto& ln = lower(n);
        static const Set haves{"have", "has", "had", "i've", "you've", "we've", "they've", "haven't", "hasn't",
                               "hadn't"};
        static const Set modals{"can", "could", "will", "would", "should", "must", "may", "might", "shall",
                                "can't", "cannot", "couldn't", "won't", "wouldn't", "shouldn't", "mustn't"};
        static const Set objects{"me", "you", "him", "her", "us", "them"};  // not "it": "made it to work"
        std::size_t v = n;
        // One frequency adverb is allowed: "have never went" checks "went".
        if (Words::frequencyAdverb(ln)) v = next(n);
        // Example: "have went" → the participle that `participleForPast` gives for "went". "have
        // got" is excluded.
        if (haves.contains(l) && v != npos && allLower(textOf(v)) && lower(v) != "got") {  // "have got" is fine
            // "have went": the perfect takes the participle
            if (const auto participle = w.participleForPast(lower(v))) {
                add(v, v, "grammar", *participle,
                    "Sau " + q(textOf(i)) + " (thì hoàn thành) dùng quá khứ phân từ: " + q(lower(v)) + " → " +
                        q(*participle) + ".",
                    kIrregularForm);
                return;
            }
        }
        // The modal must be lowercase and not preceded by a determiner, so a noun use like "the
        // can" is skipped. Example: "can sings" → "sing".
        if (modals.contains(l) && allLower(textOf(i)) && !isDeterminer(prev(i)) && v != npos && allLower(textOf(v))) {
            // "can sings": after a modal verb the verb stays in its plain form
            if (const auto base = w.baseOfThirdPerson(lower(v)); base && *base != "be" && w.plainVerb(*base)) {
                add(v, v, "grammar", *base,
                    "Sau động từ khuyết thiếu " + q(textOf(i)) + " động từ giữ nguyên mẫu: " + q(lower(v)) + " → " +
                        q(*base) + ".",
                    kAgreement);
                return;
            }
        }
        if (l == "forward" && is(prev(i), {"look", "looks", "looking", "looked"}) && ln == "to") {
            const std::size_t verb = next(n);
            // "to see you", not "to work tomorrow", where a noun may follow "to"
            const std::size_t after = next(verb);
            // "look forward to see you" → "seeing". A word that is also a noun is changed only at
            // the end or before a listed pronoun or determiner, so "looking forward to work
            // tomorrow" is left alone.
            const bool verbHere = verb != npos && w.plainVerb(lower(verb)) &&
                                  (!w.noun(lower(verb)) || after == npos ||
                                   is(after, {"you", "me", "him", "her", "us", "them", "it", "the", "your", "my"}));
            if (verbHere && allLower(textOf(verb))) {
                const std::string ing = w.ingForm(lower(verb));
                add(verb, verb, "grammar", ing,
                    "Trong “look forward to”, “to” là giới từ nên động từ sau nó thêm -ing: " + q(ing) + ".",
                    kAgreement);
            }
            return;
        }
        if (is(i, {"make", "makes", "made", "let", "lets"}) && objects.contains(ln)) {
            const std::size_t to = next(n), verb = next(to);
            if (is(to, {"to"}) && verb != npos && allLower(textOf(verb)) && w.plainVerb(lower(verb))) {
                // "make me to do" → the range runs from "to" through the verb, and the replacement
                // is the verb alone.
                add(to, verb, "grammar", asWritten(verb),
                    "Sau " + q(l + " + người") + " động từ để nguyên mẫu, không có “to”: " +
                        q(l + " " + ln + " " + lower(verb)) + ".",
                    kAgreement);
            }
            return;
        }
        static const Set feelings{"like", "love", "enjoy", "want", "hate", "need", "miss", "appreciate"};
        if (l == "very" && feelings.contains(ln) && is(prev(i), {"i", "you", "we", "they", "he", "she"})) {
            add(i, n, "grammar", "really " + ln,
                "“very” không đứng trước động từ: nói " + q("really " + ln) + " hoặc " + q(ln + " … very much") + ".",
                kAgreement);
            return;
        }
        if (is(i, {"discuss", "discussed", "discusses", "discussing"}) && ln == "about") {
            // The range covers the verb and "about"; the replacement is the verb as written, which
            // removes "about".
            add(i, n, "grammar", asWritten(i),
                q(l) + " đã có nghĩa là “thảo luận về”, nên không thêm “about”: " + q(l + " the problem") + ".",
                kAgreement);
            return;
        }
        if (l == "interesting" && ln == "in") {
            std::size_t be = prev(i);
            if (is(be, {"very", "really", "so", "quite"})) be = prev(be);
            if (is(be, {"am", "is", "are", "was", "were", "i'm", "you're", "we're", "they're"}) &&
                (is(prev(be), {"i", "you", "he", "she", "we", "they"}) || lower(be).find('\'') != std::string::npos)) {
                add(i, i, "grammar", "interested",
                    "Người cảm thấy thích thú thì dùng “interested in”; “interesting” là “thú vị” (nói về sự vật).",
                    kAgreement);
            }
            return;
        }
        if (is(i, {"am", "is", "i'm", "he's", "she's"}) && profession(ln) && allLower(textOf(n))) {
            const std::size_t after = next(n);
            const bool ends = after == npos || is(after, {"at", "in", "of", "from", "for", "and"});
            const auto vowel = w.startsWithVowelSound(ln);
            if (!ends || !vowel) return;
            const std::string right = std::string(*vowel ? "an " : "a ") + ln;
            add(n, n, "grammar", right,
                "Danh từ đếm được số ít chỉ nghề nghiệp cần mạo từ: " + q(right) + ".", kAgreement);
            return;
        }
        // Example: "My friend don't like" → "doesn't". The determiner must start a clause, and
        // group nouns are excluded by `singularNoun`.
        if (isDeterminer(i) && !is(i, {"these", "those", "many", "some", "all", "both"}) && clauseStart(i) &&
            singularNoun(n) && is(next(n), {"don't"})) {
            const std::size_t dont = next(n);
            add(dont, dont, "grammar", "doesn't",
                q(std::string(textOf(i)) + " " + ln) + " là chủ ngữ số ít: dùng “doesn't”, không dùng “don't”.",
                kAgreement);
        }
    }

    bool isDeterminer(std::size_t i) const {
        return is(i, {"the", "a", "an", "my", "your", "his", "her", "our", "their", "this", "that", "these", "those",
                      "its", "many", "some", "all", "both"});
    }

    static bool profession(std::string_view l) {
        static const Set set{"student", "teacher", "doctor", "nurse", "engineer", "worker", "farmer", "driver",
                             "singer", "pupil", "lawyer", "accountant", "designer", "programmer", "waiter",
                             "waitress", "dentist", "pilot", "journalist", "businessman", "businesswoman",
                             "housewife", "secretary", "mechanic", "guide", "architect", "scientist",
                             "artist", "actor", "actress", "photographer", "officer", "manager"};
        return set.contains(l);
    }

    bool singularNoun(std::size_t i) const {
        if (i == npos || !isWord(t[i]) || !allLower(textOf(i))) return false;
        const auto& l = lower(i);
        static const Set groups{"family", "team", "staff", "police", "government", "class", "group", "crew",
                                "audience", "committee", "couple", "people", "children", "men", "women", "data"};
        // Group nouns such as "family" or "data" are excluded, so "The family don't" is not
        // reported. Any word ending in "s" is also excluded.
        return w.noun(l) && !l.ends_with("s") && !groups.contains(l) && !Words::functionWord(l) &&
               !w.adjective(l);
    }

    // ---- words that sound alike ------------------------------------------------------------

    bool nounOnly(std::size_t i) const {
        if (i == npos || !isWord(t[i]) || !allLower(textOf(i))) return false;
        const auto& l = lower(i);
        static const Set notAfterThere{"go", "goes", "come", "comes", "seem", "seems", "exist", "exists",
                                       "remain", "remains", "appear", "appears", "lie", "lies", "stand", "stands",
                                       "live", "lives", "used"};
        // The word must be only a noun. Verbs that often follow "there", and -ing forms, are
        // excluded, so "there goes" and "there seems" stay.
        return w.noun(l) && !w.adjective(l) && !w.adverb(l) && !Words::functionWord(l) && !Words::auxiliary(l) &&
               !notAfterThere.contains(l) && !l.ends_with("ing");
    }

    void confusion(std::size_t i) {
        const auto& l = lower(i);
        const std::size_t n = next(i);
        const std::size_t p = prev(i);
        auto say = [&](std::string right, std::string why) {
            add(i, i, "grammar", matchCase(textOf(i), std::move(right)), std::move(why), kConfusion);
        };
        // Example: "their is" → "there".
        if (l == "their" && is(n, {"is", "are", "was", "were"})) {
            say("there", "“There is/are” nghĩa là “có …”; “their” nghĩa là “của họ”.");
        } else if (l == "there" && nounOnly(n) && !is(p, {"is", "are", "was", "were", "be", "been"})) {
            say("their", "Trước danh từ " + q(textOf(n)) + " cần tính từ sở hữu “their” (của họ); “there” nghĩa là “ở đó”.");
        } else if (l == "they're" && nounOnly(n)) {
            say("their", "Trước danh từ " + q(textOf(n)) + " cần “their” (của họ); “they're” là “they are”.");
        } else if ((l == "there" || l == "their") && is(n, {"going", "coming", "doing", "trying", "getting"}) &&
                   clauseStart(i) && is(next(n), {"to", "home", "back", "out", "well"})) {
            say("they're", "Ở đây cần “they're” (= they are): " + q("they're " + std::string(textOf(n))) + ".");
        } else if (l == "its" && is(n, {"a", "an", "the", "not", "very", "so", "too", "really", "been", "raining",
                                       "always", "also", "my", "your", "our", "going", "time"})) {
            // "its time" is changed only when "to" or "for" follows, or nothing does. "its time
            // zone" is left alone; "its time to go" → "it's".
            if (lower(n) == "time" && next(n) != npos && !is(next(n), {"to", "for"})) return;
            say("it's", "Ở đây cần “it's” (= it is / it has); “its” nghĩa là “của nó”.");
        } else if (l == "it's" && is(n, {"own", "tail", "name", "colour", "color", "size", "shape", "owner",
                                          "wings", "legs", "leaves", "roots", "roof", "walls", "population"})) {
            say("its", "“its own” (của chính nó) viết không có dấu nháy; “it's” là “it is”.");
        } else if (l == "your" && (is(n, {"welcome", "not", "a", "an", "the", "so", "too", "kidding", "joking"}) ||
                                   (is(n, {"going"}) && is(next(n), {"to"})))) {
            say("you're", "Ở đây cần “you're” (= you are); “your” nghĩa là “của bạn”.");
        } else if (l == "you're" && is(n, {"own"})) {
            say("your", "“your own” (của chính bạn) dùng “your”; “you're” là “you are”.");
        } else if (l == "then" && p != npos && comparative(p) && thanFollows(n)) {
            say("than", "Sau so sánh hơn (" + std::string(textOf(p)) + ") dùng “than” (hơn); “then” nghĩa là “sau đó”.");
        } else if (l == "than" && (is(p, {"and", "since", "until", "till", "by", "just", "back"}) ||
                                   (p == npos && i == s.first && n != npos))) {
            if (p == npos && !is(n, {"i", "we", "they", "he", "she", "you", "it", "the", "my"})) return;
            say("then", "“then” nghĩa là “sau đó / lúc đó”; “than” chỉ dùng để so sánh (bigger than).");
        }
    }

    bool comparative(std::size_t p) const {
        const auto& l = lower(p);
        static const Set listed{"more", "less", "better", "worse", "rather", "other", "fewer", "further", "farther"};
        static const Set notHere{"later", "earlier", "sooner", "never", "ever", "over", "under", "after", "order",
                                 "number", "water", "together", "either", "neither", "whether", "however"};
        if (listed.contains(l)) return true;
        // -er words must have at least four letters, not be in the excluded list, and be confirmed
        // by `comparativeAdjective`. "water" and "order" are excluded.
        if (notHere.contains(l) || !l.ends_with("er") || l.size() < 4) return false;
        return w.comparativeAdjective(l);
    }

    bool thanFollows(std::size_t n) const {
        if (n == npos) return false;
        if (t[n].kind == TokenKind::Number) return true;
        // A title-case word that is not the sentence's first token counts as a name: "taller then
        // Minh".
        if (titleCase(textOf(n)) && n != s.first) return true;
        return is(n, {"me", "you", "him", "her", "us", "them", "i", "he", "she", "we", "they", "it", "the", "a",
                      "an", "my", "your", "his", "our", "their", "this", "that", "before", "ever", "usual",
                      "expected", "anyone", "anything", "everyone", "everything", "yesterday", "last"});
    }

    // ---- a / an ----------------------------------------------------------------------------

    void article(std::size_t i) {
        const auto& l = lower(i);
        if (l != "a" && l != "an") return;
        // A capital "A" anywhere but the sentence's first token is taken as a letter and skipped.
        if (textOf(i) == "A" && i != s.first) return;  // the letter: "vitamin A", "plan A"
        const std::size_t n = next(i);
        if (n == npos) return;
        const auto& ln = lower(n);
        // No article fix before function words or auxiliaries.
        if (isWord(t[n]) && (Words::functionWord(ln) || Words::auxiliary(ln))) return;
        if (isWord(t[n]) && !t[n].ascii) return;  // a Vietnamese word: its sound is not English
        const auto vowel = w.startsWithVowelSound(textOf(n));
        // An unknown first sound means nothing is reported.
        if (!vowel) return;
        const bool wantAn = *vowel;
        // No issue when the article already fits. For example, if `startsWithVowelSound` reports a
        // vowel for "hour", "a hour" becomes "an hour"; "an hour" is left alone.
        if (wantAn == (l == "an")) return;
        const std::string right = matchCase(textOf(i), wantAn ? "an" : "a");
        // Only word tokens get an IPA; before a number the reason omits the pronunciation.
        const std::string ipa = isWord(t[n]) ? c.pronunciation.ipa(ln) : std::string();
        std::string why = q(textOf(n));
        if (!ipa.empty()) why += " đọc là " + ipa + ",";
        why += wantAn ? " bắt đầu bằng một nguyên âm khi đọc, nên dùng “an”, không dùng “a”."
                      : " bắt đầu bằng một phụ âm khi đọc, nên dùng “a”, không dùng “an”.";
        why += " Âm đầu khi đọc quyết định, không phải chữ cái đầu.";
        add(i, i, "grammar", right, why, kArticle);
    }

    // ---- repeated words --------------------------------------------------------------------

    void repeated(std::size_t i) {
        const std::size_t n = next(i);
        // Compared in lowercase, so "The the" counts. The range covers both words, and the
        // replacement is the first as written.
        if (n == npos || !isWord(t[n]) || lower(n) != lower(i)) return;
        static const Set fine{"had", "that", "very", "so", "bye", "ha", "haha", "no", "yes", "yeah", "well",
                              "knock", "blah", "many", "more", "far", "again", "really", "long"};
        // Words that are often doubled on purpose ("very very", "no no") are allowed.
        if (fine.contains(lower(i))) return;
        add(i, n, "grammar", asWritten(i), q(textOf(i)) + " bị lặp lại hai lần liền nhau; bỏ bớt một từ.", kRepeated);
    }

    // ---- capitals --------------------------------------------------------------------------

    void pronounI(std::size_t i) {
        const auto& l = lower(i);
        const auto text = textOf(i);
        if (!(l == "i" || l == "i'm" || l == "i've" || l == "i'll" || l == "i'd") || text[0] != 'i') return;
        add(i, i, "capitalization", "I" + std::string(text.substr(1)),
            "Đại từ “I” (tôi) luôn viết hoa, ở bất kỳ chỗ nào trong câu.", kProperNoun);
    }

    void sentenceStart() {
        std::size_t i = s.first;
        // Opening quotes, parentheses and apostrophes are stepped over to reach the first word.
        while (i <= s.last && t[i].kind == TokenKind::Punct &&
               (t[i].text == "\"" || t[i].text == "(" || t[i].text == "“" || t[i].text == "'"))
            ++i;
        if (i > s.last || !isWord(t[i]) || !t[i].ascii) return;
        const auto text = textOf(i);
        // The whole word must be lowercase, so "iPhone" at the start stays.
        if (!isLowerAscii(text[0]) || !allLower(text)) return;
        int wordsInSentence = 0;
        for (std::size_t k = s.first; k <= s.last; ++k) wordsInSentence += isWordOrNumber(t[k]);
        // Sentences with fewer than three words or numbers ("ok thanks") are not checked.
        if (wordsInSentence < 3) return;
        const std::string right = capitalise(asWritten(i));
        add(i, i, "capitalization", right, "Chữ cái đầu câu luôn viết hoa: " + q(right) + ".", kSentenceStart);
    }

    void finalStop() {
        // Only for a sentence with no terminator that ends its paragraph and whose last token is a
        // word.
        if (s.terminated || !s.endsParagraph || !isWord(t[s.last])) return;
        int wordsInSentence = 0, capitals = 0;
        for (std::size_t k = s.first; k <= s.last; ++k)
            if (isWordOrNumber(t[k])) {
                ++wordsInSentence;
                capitals += capitalised(textOf(k));
            }
        // A heading ("My Summer Holiday") is not a sentence.
        if (wordsInSentence < 4 || capitals * 2 > wordsInSentence) return;
        std::size_t first = s.first;
        while (first <= s.last && !isWord(t[first])) ++first;
        const std::size_t second = next(first);
        static const Set askers{"do", "does", "did", "is", "are", "was", "were", "can", "could", "will", "would",
                                "should", "have", "has", "shall", "may"};
        static const Set wh{"what", "where", "when", "why", "who", "how", "which"};
        // A question starts with an auxiliary, or with a wh-word followed by one: "where do you
        // live" ends with "?".
        const bool question = askers.contains(lower(first)) || (wh.contains(lower(first)) && askers.contains(lower(second)));
        const std::string mark = question ? "?" : ".";
        // Replaces the last word with itself plus the mark.
        add(s.last, s.last, "style", asWritten(s.last) + mark,
            question ? "Câu hỏi nên kết thúc bằng dấu chấm hỏi." : "Câu nên kết thúc bằng dấu chấm.", kFinalStop);
    }

    // ---- spelling --------------------------------------------------------------------------

    bool sentenceInitial(std::size_t i) const {
        std::size_t k = s.first;
        while (k < i && t[k].kind == TokenKind::Punct) ++k;
        // A word is initial when only punctuation stands before it in the sentence.
        return k == i;
    }

    // An unknown word that reads as a Vietnamese syllable beside another Vietnamese word.
    bool vietnameseContext(std::size_t i) const {
        if (!vietnameseSyllable(lower(i))) return false;
        // Dishes and things an English text about Vietnam names on their own.
        static const Set alone{"pho", "banh", "bun", "cha", "nem", "com", "xoi", "che", "ao", "dai", "tet",
                               "dong", "non", "mi", "goi", "cuon", "chao", "hu", "tieu", "nuoc", "mam"};
        // Listed words that also read as syllables are always accepted.
        if (alone.contains(lower(i))) return true;
        // A neighbouring non-ASCII word, or a neighbouring syllable the speller does not know,
        // marks the context. For "thit kho", "thit" is accepted if the speller rejects "kho".
        for (std::size_t k : {prev(i), next(i)}) {
            if (k == npos || !isWord(t[k])) continue;
            if (!t[k].ascii) return true;
            if (vietnameseSyllable(lower(k)) && !c.speller.known(textOf(k))) return true;
        }
        return false;
    }

    bool accepted(std::string_view part, std::string_view lowerPart) const {
        if (c.speller.known(part)) return true;
        std::string_view stem = lowerPart;
        // Strips a possessive "'s" or a trailing "'": "teacher's" → "teacher".
        if (stem.ends_with("'s")) stem.remove_suffix(2);
        if (stem.ends_with("'")) stem.remove_suffix(1);
        // The speller is asked about the stem only when something was stripped; the unstripped
        // word was already asked above.
        return w.inLexicon(stem) || w.inWordNet(stem) || (stem.size() != lowerPart.size() && c.speller.known(stem));
    }

    void spelling(std::size_t i) {
        const Token& tok = t[i];
        // Tokens containing digits and single characters are never checked.
        if (tok.hasDigit || tok.text.size() < 2) return;
        const auto text = tok.text;
        if (allCaps(text)) return;                       // "IELTS", "MBA"
        if (!allLower(text.substr(1))) return;           // "iPhone", "McDonald"
        // Lowercase days, months and languages are reported even when the speller knows the
        // lowercase word.
        if (isLowerAscii(text[0]) && alwaysCapitalised(tok.lower)) {
            const std::string cap = capitalise(std::string(text));
            add(i, i, "capitalization", cap, properNounWhy(tok.lower, cap), kProperNoun);
            return;
        }
        if (c.speller.known(text)) return;
        // Example: "hanoi" becomes a capitalisation issue "Hanoi" when the speller knows only the
        // capitalised form.
        if (isLowerAscii(text[0]) && text.find('-') == std::string_view::npos) {
            // "monday", "english", "hanoi": a word Hunspell knows only with its capital
            // (WordNet keeps every word in lower case, so it is asked after this).
            const std::string cap = capitalise(std::string(text));
            if (c.speller.known(cap)) {
                add(i, i, "capitalization", cap, properNounWhy(tok.lower, cap), kProperNoun);
                return;
            }
        }
        if (accepted(text, tok.lower)) return;
        const bool initial = sentenceInitial(i);
        // An unknown capitalised word that is not the sentence's first word is taken as a name and
        // left.
        if (capitalised(text) && !initial) return;       // a name
        if (vietnameseContext(i)) return;
        // Hyphenated words are checked part by part instead of as a whole.
        if (text.find('-') != std::string_view::npos) return hyphenated(i);
        if (capitalised(text) && vietnameseSyllable(tok.lower)) return;  // "Minh", "Lan" at a sentence start
        auto suggestions = c.speller.suggestions(text, c.budget);
        // No suggestion means no issue. Only the first suggestion is offered.
        if (suggestions.empty()) return;
        std::string right = suggestions.front();
        // A sentence-initial word gets a capitalised suggestion.
        if (initial) right = capitalise(right);
        add(i, i, "spelling", right,
            q(text) + " không có trong từ điển tiếng Anh; có lẽ bạn muốn viết " + q(right) + ".", kSpelling);
    }

    void hyphenated(std::size_t i) {
        const Token& tok = t[i];
        std::size_t start = 0;
        // Example: "well-knwon" at u16Start 10. The part "knwon" has start 5 and end 10, so the
        // issue covers 15–20 and "well" is untouched.
        while (start < tok.text.size()) {
            std::size_t end = tok.text.find('-', start);
            if (end == std::string_view::npos) end = tok.text.size();
            const auto part = tok.text.substr(start, end - start);
            const auto lowerPart = std::string_view(tok.lower).substr(start, end - start);
            // Parts shorter than two characters and parts containing capitals are skipped.
            if (part.size() >= 2 && !accepted(part, lowerPart) && allLower(part)) {
                auto suggestions = c.speller.suggestions(part, c.budget);
                if (!suggestions.empty()) {
                    // An ASCII word: bytes and UTF-16 units are the same inside it.
                    addRaw(tok.byteStart + start, tok.byteStart + end, tok.u16Start + static_cast<int>(start),
                           tok.u16Start + static_cast<int>(end), "spelling", suggestions.front(),
                           q(part) + " không có trong từ điển tiếng Anh; có lẽ bạn muốn viết " +
                               q(suggestions.front()) + ".",
                           kSpelling);
                }
            }
            // Skips past the hyphen. The loop ends once end has reached the token's size.
            start = end + 1;
        }
    }

    static const Set& days() {
        static const Set set{"monday", "tuesday", "wednesday", "thursday", "friday", "saturday", "sunday"};
        return set;
    }
    // Not "may" or "march", which are words of their own.
    static const Set& months() {
        static const Set set{"january", "february", "april", "june", "july", "august", "september",
                             "october", "november", "december"};
        return set;
    }
    // Hunspell takes "english" (a spin on a ball); in a learner's text it is the language.
    static const Set& languages() {
        static const Set set{"english", "vietnamese", "french", "chinese", "japanese", "korean", "thai",
                             "german", "spanish", "russian", "italian", "american", "british", "australian"};
        return set;
    }
    // Used ahead of the speller, so these words are reported even when the lowercase form is
    // known.
    static bool alwaysCapitalised(std::string_view lw) {
        return days().contains(lw) || months().contains(lw) || languages().contains(lw);
    }

    // The last reason covers words the speller knows only with a capital, such as place names.
    static std::string properNounWhy(std::string_view lw, const std::string& cap) {
        if (days().contains(lw)) return "Các thứ trong tuần luôn viết hoa: " + q(cap) + ".";
        if (months().contains(lw)) return "Tên tháng luôn viết hoa: " + q(cap) + ".";
        if (languages().contains(lw)) return "Tên ngôn ngữ và quốc tịch luôn viết hoa: " + q(cap) + ".";
        return "Tên riêng (người, nơi chốn, tổ chức) luôn viết hoa: " + q(cap) + ".";
    }

    // ---- spaces around punctuation -------------------------------------------------------

    void spacing(std::size_t i) {
        const Token& p = t[i];
        // Only one-character commas, full stops, semicolons, colons, exclamation marks and
        // question marks are checked.
        if (p.kind != TokenKind::Punct || p.text.size() != 1) return;
        const char ch = p.text[0];
        if (ch != ',' && ch != '.' && ch != ';' && ch != ':' && ch != '!' && ch != '?') return;
        // A space before the mark counts only when it is not a line break and a word stands before
        // it: "apple ,".
        const bool before = i >= 2 && t[i - 1].kind == TokenKind::Space && !t[i - 1].lineBreak && isWord(t[i - 2]);
        const Token* after = i + 1 < t.size() ? &t[i + 1] : nullptr;
        // A dot next to another dot is treated as part of an ellipsis and skipped.
        const bool ellipsis = ch == '.' && ((after && after->text == ".") || (i > 0 && t[i - 1].text == "."));
        // ":" or ";" followed by more punctuation, as in ":)", is an emoticon.
        const bool emoticon = (ch == ':' || ch == ';') && after && after->kind == TokenKind::Punct;
        if (ellipsis || emoticon) return;
        // "apple .Then" → the space and the dot become ". ".
        if (before && ch == '.' && after && isWord(*after) && titleCase(after->text) && after->text.size() >= 2) {
            // "apple .Then": the space is on the wrong side
            addRaw(t[i - 1].byteStart, p.byteEnd, t[i - 1].u16Start, p.u16End, "punctuation", ". ",
                   "Dấu chấm viết liền sau từ đứng trước, rồi mới đến khoảng trắng.", kSpacing);
            return;
        }
        // A space before a mark is reported unless it is a dot touching the following word or
        // number, as in " .5".
        if (before && !(ch == '.' && after && isWordOrNumber(*after))) {
            addRaw(t[i - 1].byteStart, p.byteEnd, t[i - 1].u16Start, p.u16End, "punctuation", std::string(1, ch),
                   "Không đặt khoảng trắng trước dấu " + q(p.text) + "; dấu câu viết liền sau từ đứng trước.",
                   kSpacing);
            return;
        }
        // The missing-space check needs a word or number directly before the mark and an ASCII
        // word directly after it.
        if (!after || !isWord(*after) || !after->ascii || i == 0 || !isWordOrNumber(t[i - 1])) return;
        if (ch == '.') {
            // "end.Next", not "e.g.", "file.txt" or "U.S."
            const auto& left = t[i - 1];
            // Example: "end.Next" is reported. "e.g" fails because the left word is one letter;
            // "file.txt" fails because "txt" is not title case.
            if (left.text.size() < 2 || !allLower(left.text) || !titleCase(after->text) || after->text.size() < 2)
                return;
            // Another dot right after the following word, as in dotted abbreviations, skips the
            // check.
            if (i + 2 < t.size() && t[i + 2].text == ".") return;
        }
        // A colon after a number is left alone.
        if (ch == ':' && t[i - 1].kind == TokenKind::Number) return;
        // The range is the mark alone; the replacement adds one space after it.
        addRaw(p.byteStart, p.byteEnd, p.u16Start, p.u16End, "punctuation", std::string(1, ch) + " ",
               "Sau dấu " + q(p.text) + " cần một khoảng trắng trước từ tiếp theo.", kSpacing);
    }
};

}  // namespace

std::string matchCase(std::string_view wrong, std::string right) {
    // Only the first letter of `wrong` matters. If it is lowercase, `right` is returned as given,
    // even when it starts with a capital.
    if (!wrong.empty() && isUpperAscii(wrong[0])) return capitalise(std::move(right));
    return right;
}

// A new `Rules` for each call, so no sentence state is kept between checks.
void runRules(RuleContext& ctx) { Rules(ctx).run(); }

}  // namespace lumo::server::grammar
