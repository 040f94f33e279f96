/*
 * Answers word questions for the rules from the dictionary given at construction. It draws on
 * WordNet parts of speech, lexicon presence, fixed lists of closed-class words, and first sounds
 * from the pronunciation data. It also builds inflections: regularPast and the verb exception list
 * feed verbForm, which overregularised and participleForPast build on to tell "teached" from
 * "taught" or "went" from "gone".
 */
#include "grammar/words.h"

#include <algorithm>
#include <array>
#include <unordered_set>

#include "dict/dictionary.h"
#include "grammar/text.h"

namespace lumo::server::grammar {

namespace {

using dict::WnPos;
using Set = std::unordered_set<std::string_view>;

bool in(const Set& set, std::string_view w) { return set.contains(w); }

// Each list is built once on first use and holds lower-case entries, so callers pass keys such as
// Token::lower.
const Set& functionWords() {
    static const Set set{
        // pronouns
        "i", "you", "he", "she", "it", "we", "they", "me", "him", "her", "us", "them", "my", "your", "his", "its",
        "our", "their", "mine", "yours", "hers", "ours", "theirs", "myself", "yourself", "himself", "herself",
        "itself", "ourselves", "yourselves", "themselves", "this", "that", "these", "those", "who", "whom", "whose",
        "which", "what", "someone", "somebody", "something", "anyone", "anybody", "anything", "everyone",
        "everybody", "everything", "nobody", "nothing", "one",
        // determiners and quantifiers
        "a", "an", "the", "some", "any", "no", "every", "each", "all", "both", "either", "neither", "many", "much",
        "few", "little", "several", "more", "most", "less", "least", "enough", "other", "another", "such",
        // prepositions
        "about", "above", "across", "after", "against", "along", "among", "around", "at", "before", "behind",
        "below", "beneath", "beside", "besides", "between", "beyond", "by", "despite", "down", "during", "except",
        "for", "from", "in", "inside", "into", "near", "of", "off", "on", "onto", "out", "outside", "over",
        "past", "since", "through", "throughout", "till", "to", "toward", "towards", "under", "underneath",
        "until", "up", "upon", "with", "within", "without", "via", "than", "as",
        // conjunctions
        "and", "but", "or", "nor", "so", "yet", "because", "although", "though", "while", "whereas", "if",
        "unless", "whether", "when", "whenever", "where", "wherever", "why", "how", "once", "then",
        // others
        "not", "there", "here", "yes", "please", "oh", "ok", "okay", "very", "too", "also", "just", "only",
        "even", "still", "already", "really", "quite", "rather", "almost", "ever", "never", "always", "often",
        "usually", "sometimes", "now", "well", "better", "best", "ought", "had", "used"};
    return set;
}

const Set& auxiliaries() {
    static const Set set{"am", "is", "are", "was", "were", "be", "been", "being", "have", "has", "had", "do",
                         "does", "did", "can", "could", "will", "would", "shall", "should", "may", "might", "must",
                         "isn't", "aren't", "wasn't", "weren't", "haven't", "hasn't", "hadn't", "don't", "doesn't",
                         "didn't", "can't", "cannot", "couldn't", "won't", "wouldn't", "shan't", "shouldn't",
                         "mightn't", "mustn't", "'ll", "'d", "let", "let's"};
    return set;
}

const Set& frequencyAdverbs() {
    static const Set set{"always", "usually", "often", "sometimes", "never", "rarely", "seldom", "also", "still",
                         "just", "only", "really", "even", "already", "often", "normally", "generally",
                         "frequently", "occasionally", "hardly", "almost", "actually", "probably", "certainly",
                         "definitely", "sometime", "then", "finally", "first", "later", "soon", "once"};
    return set;
}

const Set& uncountables() {
    static const Set set{"information", "advice", "furniture", "equipment", "homework", "housework", "luggage",
                         "baggage", "knowledge", "feedback", "software", "hardware", "music", "traffic",
                         "scenery", "jewelry", "jewellery", "machinery", "garbage", "rubbish", "news",
                         "vocabulary", "grammar", "research", "evidence", "progress", "weather", "money",
                         "bread", "rice", "water", "work"};
    return set;
}

bool endsWith(std::string_view w, std::string_view s) { return w.size() >= s.size() && w.ends_with(s); }
bool isVowelLetter(char c) { return c == 'a' || c == 'e' || c == 'i' || c == 'o' || c == 'u'; }

// Participles of strong verbs end in -n ("gone", "eaten", "shown") or carry -u- where the
// past has -a- ("sung" beside "sang").
bool participleLike(std::string_view form, std::string_view base, std::string_view other) {
    // A form ending in "en" or "ne" counts, as does one ending in "n" when the base does not
    // ("shown" for "show"). Otherwise the first letter where form and other differ decides: "sung"
    // against "sang" is a participle, "sang" against "sung" is not. Identical forms or forms of
    // unequal length are not participles.
    if (endsWith(form, "en") || endsWith(form, "ne")) return true;
    if (endsWith(form, "n") && !endsWith(base, "n")) return true;
    if (!other.empty() && form.size() == other.size()) {
        for (std::size_t i = 0; i < form.size(); ++i)
            if (form[i] != other[i]) return form[i] == 'u' && other[i] == 'a';
    }
    return false;
}

}  // namespace

Words::Words(const dict::Dictionary& dictionary) : _dict(dictionary) {}

bool Words::noun(std::string_view w) const { return _dict.wordnet().knows(w, WnPos::Noun); }
bool Words::verb(std::string_view w) const { return _dict.wordnet().knows(w, WnPos::Verb); }
bool Words::adjective(std::string_view w) const { return _dict.wordnet().knows(w, WnPos::Adj); }
bool Words::adverb(std::string_view w) const { return _dict.wordnet().knows(w, WnPos::Adv); }
bool Words::inLexicon(std::string_view w) const { return !_dict.lexicon().find(w).empty(); }
bool Words::inWordNet(std::string_view w) const { return _dict.wordnet().knowsAnyPos(w); }

bool Words::functionWord(std::string_view w) { return in(functionWords(), w); }
bool Words::auxiliary(std::string_view w) { return in(auxiliaries(), w); }
bool Words::frequencyAdverb(std::string_view w) { return in(frequencyAdverbs(), w); }
bool Words::uncountable(std::string_view w) { return in(uncountables(), w); }

// Tests for a lexical verb in base form. Closed-class words fail, and so does a listed form that
// the exception entry maps to another lemma ("found" to "find"). A form whose only lemma is itself
// passes.
bool Words::plainVerb(std::string_view w) const {
    if (w.empty() || functionWord(w) || auxiliary(w)) return false;
    if (!verb(w)) return false;
    // "found" (find), "saw" (see), "lay" (lie): past forms that are verbs of their own too.
    if (_dict.morphology().isExceptionForm(w, WnPos::Verb)) {
        for (const auto& base : _dict.morphology().lemmas(w, WnPos::Verb))
            if (base != w) return false;
    }
    return true;
}

// "go" gives "goes", "watch" gives "watches", "study" gives "studies" and "play" gives "plays";
// any other base adds "s".
std::string Words::thirdPerson(std::string_view base) const {
    const std::string b(base);
    if (b == "be") return "is";
    if (b == "have") return "has";
    if (endsWith(b, "s") || endsWith(b, "x") || endsWith(b, "z") || endsWith(b, "ch") || endsWith(b, "sh") ||
        endsWith(b, "o"))
        return b + "es";
    if (b.size() > 1 && b.back() == 'y' && !isVowelLetter(b[b.size() - 2])) return b.substr(0, b.size() - 1) + "ies";
    return b + "s";
}

// A lemma is accepted only if rebuilding its third-person form gives w back, so "studies" yields
// "study". Multi-word lemmas are skipped, and words under three letters give nothing.
std::optional<std::string> Words::baseOfThirdPerson(std::string_view w) const {
    if (!endsWith(w, "s") || w.size() < 3) return std::nullopt;
    if (w == "is") return "be";
    if (w == "has") return "have";
    if (w == "does") return "do";
    for (const auto& base : _dict.morphology().lemmas(w, WnPos::Verb))
        if (base != w && base.find(' ') == std::string::npos && thirdPerson(base) == w) return base;
    return std::nullopt;
}

// A doubled consonant comes from the exception list: "stop" finds "stopped" (base, repeated last
// letter, "ed"). Without one, "like" gives "liked", "carry" gives "carried" and "play" gives
// "played".
std::string Words::regularPast(std::string_view base) const {
    const std::string b(base);
    // WordNet lists the doubled forms: "stopped stop", "planned plan".
    for (const auto& form : _dict.morphology().exceptionForms(b, WnPos::Verb))
        if (form.size() == b.size() + 3 && form.compare(0, b.size(), b) == 0 && form[b.size()] == b.back() &&
            endsWith(form, "ed"))
            return form;
    if (endsWith(b, "e")) return b + "d";
    if (b.size() > 1 && b.back() == 'y' && !isVowelLetter(b[b.size() - 2])) return b.substr(0, b.size() - 1) + "ied";
    return b + "ed";
}

std::string Words::verbForm(std::string_view baseIn, VerbForm wanted) const {
    const std::string base(baseIn);
    if (base == "be") return wanted == VerbForm::Past ? "was" : "been";
    const std::string regular = regularPast(base);
    std::vector<std::string> strong;
    // Only strong forms are kept. Dropped are -ing forms, multi-word entries, the regular past, -s
    // forms and -ed spellings.
    for (const auto& form : _dict.morphology().exceptionForms(base, WnPos::Verb)) {
        if (endsWith(form, "ing") || form.find('_') != std::string::npos || form == regular) continue;
        if (endsWith(form, "s") && !endsWith(base, "s")) continue;  // "has", "does"
        if (endsWith(form, "ed") || endsWith(form, "ied")) continue;  // spelling variants of the regular form
        strong.push_back(form);
    }
    // With no strong form the regular past serves both. A lone form that is a prefix of the base
    // plus "t", as "learnt", also falls back to the regular form.
    if (strong.empty()) return regular;
    // "learnt" beside "learned": keep the form American and British readers share.
    if (strong.size() == 1 && endsWith(strong[0], "t") && base.size() + 1 >= strong[0].size() &&
        strong[0].compare(0, strong[0].size() - 1, base, 0, strong[0].size() - 1) == 0 && !endsWith(base, "t"))
        return regular;
    // A single strong form is always the participle. It is the past too unless it looks like a
    // participle, so "shown" gives past "showed" and participle "shown".
    if (strong.size() == 1) {
        const bool onlyParticiple = participleLike(strong[0], base, "");
        if (wanted == VerbForm::Participle) return strong[0];
        return onlyParticiple ? regular : strong[0];
    }
    std::string past, participle;
    // With two or more forms, each is judged against the first other one. For "went" and "gone",
    // "gone" ends in "ne" and becomes the participle, "went" the past. The first form of each kind
    // wins, and a missing past falls back to the first form, a missing participle to the past.
    for (const auto& f : strong) {
        const std::string& other = (&f == &strong[0]) ? strong[1] : strong[0];
        if (participleLike(f, base, other)) {
            if (participle.empty()) participle = f;
        } else if (past.empty()) {
            past = f;
        }
    }
    if (past.empty()) past = strong[0];
    if (participle.empty()) participle = past;
    return wanted == VerbForm::Past ? past : participle;
}

// Finds a regular ending put on a word whose dictionary form is irregular, and returns the base,
// the right form and its kind. The first match wins, in the order past, plural, comparative.
std::optional<Overregularised> Words::overregularised(std::string_view w) const {
    if (w.size() < 4) return std::nullopt;
    const auto& morph = _dict.morphology();
    auto irregularPast = [&](const std::string& base) -> std::optional<std::string> {
        if (!verb(base) || base == "lie") return std::nullopt;  // "lie": "lay" or "lied" by meaning
        const std::string past = verbForm(base, VerbForm::Past);
        if (past == regularPast(base)) return std::nullopt;
        return past;
    };
    // Bases tried are the stem, the word less "d", the stem with a doubled last letter undone, and
    // the stem with "i" read as "y". For "teached", "teach" is a verb whose past differs from the
    // regular "teached", so that past is returned.
    if (endsWith(w, "ed")) {
        const std::string stem(w.substr(0, w.size() - 2));
        std::vector<std::string> bases{stem, std::string(w.substr(0, w.size() - 1))};
        if (stem.size() >= 2 && stem.back() == stem[stem.size() - 2]) bases.push_back(stem.substr(0, stem.size() - 1));
        if (stem.size() >= 2 && stem.back() == 'i') bases.push_back(stem.substr(0, stem.size() - 1) + "y");
        for (const auto& base : bases)
            if (auto past = irregularPast(base)) return Overregularised{base, *past, Overregularised::Past};
    }
    // A noun base whose listed plural does not end in "s" flags the word, so "childs" maps to
    // "child" when "children" is listed.
    if (endsWith(w, "s")) {
        std::vector<std::string> bases{std::string(w.substr(0, w.size() - 1))};
        if (endsWith(w, "es")) bases.push_back(std::string(w.substr(0, w.size() - 2)));
        for (const auto& base : bases) {
            if (!noun(base)) continue;
            for (const auto& form : morph.exceptionForms(base, WnPos::Noun))
                if (form != base && !endsWith(form, "s") && form.find('_') == std::string::npos)
                    return Overregularised{base, form, Overregularised::Plural};
        }
    }
    // The suffix must match the form's kind: "gooder" wants a listed form not ending in "st", and
    // "goodest" one that does, as "better" and "best" for "good". A listed form equal to w is
    // never flagged.
    for (std::string_view suffix : {"er", "est"}) {
        if (!endsWith(w, suffix)) continue;
        const std::string stem(w.substr(0, w.size() - suffix.size()));
        std::vector<std::string> bases{stem};
        if (stem.size() >= 2 && stem.back() == stem[stem.size() - 2]) bases.push_back(stem.substr(0, stem.size() - 1));
        for (const auto& base : bases) {
            if (!adjective(base)) continue;
            for (const auto& form : morph.exceptionForms(base, WnPos::Adj)) {
                const bool superlative = endsWith(form, "st");
                if ((suffix == "est") == superlative && form.find('_') == std::string::npos && form != w)
                    return Overregularised{base, form, Overregularised::Comparative};
            }
        }
    }
    return std::nullopt;
}

// Works only for a listed irregular form. For a base whose past is w, it returns the participle
// when that differs, as "gone" for "went"; a verb whose past and participle agree gives nothing.
std::optional<std::string> Words::participleForPast(std::string_view w) const {
    if (!_dict.morphology().isExceptionForm(w, WnPos::Verb)) return std::nullopt;
    for (const auto& base : _dict.morphology().lemmas(w, WnPos::Verb)) {
        if (base == w || base.find(' ') != std::string::npos) continue;
        if (verbForm(base, VerbForm::Past) != w) continue;
        const std::string participle = verbForm(base, VerbForm::Participle);
        if (participle != w) return participle;
    }
    return std::nullopt;
}

// Listed -ing forms come first. After that, "die" gives "dying" and "make" gives "making", while
// "see", "toe", "dye" and two-letter bases such as "be" keep their "e".
std::string Words::ingForm(std::string_view baseIn) const {
    const std::string base(baseIn);
    for (const auto& form : _dict.morphology().exceptionForms(base, WnPos::Verb))
        if (endsWith(form, "ing")) return form;  // "running", "lying", "making"
    if (endsWith(base, "ie")) return base.substr(0, base.size() - 2) + "ying";
    if (endsWith(base, "e") && !endsWith(base, "ee") && !endsWith(base, "oe") && !endsWith(base, "ye") && base.size() > 2)
        return base.substr(0, base.size() - 1) + "ing";
    return base + "ing";
}

bool Words::comparativeAdjective(std::string_view lw) const {
    if (!endsWith(lw, "er")) return false;
    for (const auto& base : _dict.morphology().lemmas(lw, WnPos::Adj))
        if (base != lw) return true;
    return false;
}

std::optional<bool> Words::startsWithVowelSound(std::string_view text) const {
    if (text.empty()) return std::nullopt;
    // Letter names that start with a vowel: "an F", "an MBA", "an X-ray".
    auto letterName = [](char c) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        return std::string_view("aefhilmnorsx").find(c) != std::string_view::npos;
    };
    if (text[0] >= '0' && text[0] <= '9') {
        // Commas are skipped, and the first other character stops the digits. "11" or "18" leading
        // a digit count of 2, 5, 8 and so on is read as eleven or eighteen: "11,000" (five digits)
        // qualifies, "110" does not.
        std::string digits;
        for (char c : text) {
            if (c >= '0' && c <= '9') digits.push_back(c);
            else if (c != ',') break;
        }
        if (digits[0] == '8') return true;  // eight, eighty, eight hundred
        // eleven, eighteen, and their thousands and millions
        if ((digits.starts_with("11") || digits.starts_with("18")) && digits.size() % 3 == 2) return true;
        return false;
    }
    std::string lower;
    bool allCaps = true;
    for (char c : text) {
        if (c == '-') break;  // "X-ray", "e-mail": the first part is what is heard
        if (isLowerAscii(c)) allCaps = false;
        lower.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    }
    if (lower.empty()) return std::nullopt;
    // A single letter, or an all-capital word missing from the pronouncing data, is read as its
    // letter name, as in "an MBA".
    if (lower.size() == 1) return letterName(lower[0]);
    if (allCaps && !_dict.pronunciation().inDictionary(lower)) return letterName(lower[0]);
    if (!_dict.pronunciation().inDictionary(lower)) return std::nullopt;
    const auto phones = _dict.pronunciation().wordPhones(lower);
    if (phones.empty()) return std::nullopt;
    // Otherwise the first ARPAbet phone of the dictionary pronunciation decides; nullopt means the
    // answer cannot be told.
    return dict::isArpabetVowel(phones.front().arpa);
}

}  // namespace lumo::server::grammar
