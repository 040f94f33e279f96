/*
 * Turns a learner's saved words into two multiple-choice exercises each: pick the word's
 * Vietnamese meaning, and fill a gap in a sentence with the word. wordbookExercises looks each
 * term up in the lexicon and collects every meaning of all its entries. It then asks distractors
 * for unrelated words of the same part of speech, drawn from pools that poolsByPos builds once per
 * lexicon and caches. The same distractors serve both exercises. clozeSentence picks the sentence,
 * findWhole places the gap, and the WordNet tag count sets the level.
 */
#include "content/wordbook_exercises.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <tuple>

#include "dict/dictionary.h"

namespace lumo::server::content {

namespace {

using nlohmann::json;

// Distractors wanted per word, so there are at most four options; wordbookExercises still accepts
// two.
constexpr std::size_t kDistractors = 3;

// ASCII-only and length-preserving, so an index into the lowered text is also an index into the
// original; bytes of UTF-8 letters are left unchanged.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return out;
}

// Apostrophes, hyphens and every byte at or above 0x80 count as word characters, so "well" inside
// "well-known" or next to an accented letter is not a whole word.
bool wordChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '\'' || c == '-' ||
           static_cast<unsigned char>(c) >= 0x80;
}

// Where the word stands on its own in the sentence (any case), or npos.
std::size_t findWhole(const std::string& sentence, const std::string& word) {
    const std::string hay = lower(sentence), needle = lower(word);
    // Each occurrence is tried in turn. For "cat" in "concat cat", index 3 is rejected because 'n'
    // precedes it, and the next search from 4 returns 7.
    for (std::size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1)) {
        const bool before = at == 0 || !wordChar(hay[at - 1]);
        const std::size_t end = at + needle.size();
        const bool after = end >= hay.size() || !wordChar(hay[end]);
        if (before && after) return at;
    }
    return std::string::npos;
}

std::string posLabel(const std::string& pos) {
    // Keys WordNet understands get a Vietnamese label; any other key is shown as it is.
    if (const auto wn = dict::wnPosFromKey(pos)) return std::string(dict::vietnamesePosLabel(*wn));
    return pos;
}

// A distractor: its English word and the single Vietnamese meaning shown for it.
struct Candidate {
    std::string word;
    std::string vi;
};

using PosPools = std::map<std::string, std::vector<const dict::LexEntry*>>;

// Built once per lexicon (it never changes after start).
const PosPools& poolsByPos(const dict::Lexicon& lexicon) {
    // Function-level statics shared by all threads. The pools live on the heap and are never
    // erased, so the returned reference stays valid after the lock is released.
    static std::mutex mutex;
    // Keyed by where the lexicon and its rows live: a lexicon made later at the same address
    // is not taken for an earlier one.
    using Key = std::tuple<const dict::Lexicon*, const void*, std::size_t>;
    static std::map<Key, std::unique_ptr<PosPools>> built;
    std::lock_guard lock(mutex);
    // operator[] creates an empty slot the first time a key is seen; that empty slot is what
    // triggers the build below.
    auto& slot = built[Key{&lexicon, lexicon.all().data(), lexicon.all().size()}];
    if (!slot) {
        slot = std::make_unique<PosPools>();
        // Only entries with at least one Vietnamese meaning join a pool, so callers can take
        // vi.front(). The pools hold pointers into the lexicon's own rows.
        for (const auto& group : lexicon.all())
            for (const auto& e : group)
                if (!e.vi.empty()) (*slot)[e.pos].push_back(&e);
    }
    return *slot;
}

// Lexicon words of the same part of speech whose meanings share nothing with the target's,
// so only one option can be right. Sampled: a lexicon has thousands of words per pos.
std::vector<Candidate> distractors(const PosPools& pools, const std::string& term, const std::string& pos,
                                   const std::set<std::string>& meanings, std::mt19937& rng) {
    std::vector<Candidate> out;
    const auto it = pools.find(pos);
    // An unknown part of speech yields no distractors, so the caller skips the word.
    if (it == pools.end()) return out;
    const auto& pool = it->second;
    const std::string key = lower(term);
    // The target is seeded into words so it can never be its own distractor; vis stops two options
    // from showing the same meaning.
    std::set<std::string> words{key}, vis;
    // A pool exists only once something was pushed into it, so size() - 1 cannot wrap.
    std::uniform_int_distribution<std::size_t> pick(0, pool.size() - 1);
    // Small pools are walked whole in random order; big ones sampled.
    std::vector<std::size_t> order;
    if (pool.size() <= 64) {
        for (std::size_t i = 0; i < pool.size(); ++i) order.push_back(i);
        std::shuffle(order.begin(), order.end(), rng);
    } else {
        // 64 draws with replacement. Repeats are caught by the words set below, so a large pool
        // full of related meanings can still yield fewer than three.
        for (int i = 0; i < 64; ++i) order.push_back(pick(rng));
    }
    for (const std::size_t i : order) {
        const dict::LexEntry& e = *pool[i];
        // Rejects a candidate if any one of its meanings is also a meaning of the target, such as
        // a synonym.
        if (std::any_of(e.vi.begin(), e.vi.end(), [&](const std::string& v) { return meanings.contains(v); })) continue;
        // Rejects a word already taken or a meaning already shown. Because of short-circuiting,
        // vis is only touched for a new word.
        if (!words.insert(lower(e.word)).second || !vis.insert(e.vi.front()).second) continue;
        out.push_back({e.word, e.vi.front()});
        if (out.size() == kDistractors) break;
    }
    return out;
}

// The right option placed at a random index among the distractors.
std::pair<json, int> shuffled(const std::string& right, std::vector<std::string> others, std::mt19937& rng) {
    // The index runs from 0 to others.size() inclusive, so with three distractors the right option
    // can land in any of four places; the returned index is the answer.
    const int at = std::uniform_int_distribution<int>(0, static_cast<int>(others.size()))(rng);
    others.insert(others.begin() + at, right);
    return {json(others), at};
}

// Cap on the WordNet senses scanned per word.
constexpr std::size_t kWordNetSenses = 8;

// The first sentence that uses the word exactly as saved, best source first: the learner's
// own, their examples, our lexicon's, then WordNet's (read only when the others have none).
std::optional<std::string> clozeSentence(const vocab::VocabItem& item, const dict::LexEntry& entry,
                                         const dict::Dictionary& dictionary) {
    // Only the first whole-word match is checked. If its case differs from the saved term, the
    // sentence is rejected even when a later match would fit. wordbookExercises relies on that
    // same first match to place the gap.
    const auto fits = [&](const std::string& sentence) {
        const auto at = findWhole(sentence, item.term);
        // Only the form as saved: a capital at the start of a sentence would give the answer away.
        return at != std::string::npos && sentence.compare(at, item.term.size(), item.term) == 0;
    };
    if (item.sourceSentence && fits(*item.sourceSentence)) return *item.sourceSentence;
    // examples is JSON text holding objects with a string "en". Malformed text or other shapes are
    // skipped, and the search falls through to the next source.
    if (item.examples) {
        try {
            for (const auto& e : json::parse(*item.examples))
                if (e.is_object() && e.contains("en") && e["en"].is_string() && fits(e["en"].get<std::string>()))
                    return e["en"].get<std::string>();
        } catch (const json::exception&) {
        }
    }
    for (const auto& e : entry.examples)
        if (fits(e.en)) return e.en;
    // WordNet is consulted only when the entry's pos maps to a WordNet pos. A synset that fails to
    // load is skipped rather than ending the search.
    if (const auto wn = dict::wnPosFromKey(entry.pos)) {
        const auto& wordnet = dictionary.wordnet();
        const auto senses = wordnet.senses(lower(item.term), *wn);
        for (std::size_t i = 0; i < senses.size() && i < kWordNetSenses; ++i) {
            try {
                for (const auto& ex : wordnet.synset(*wn, senses[i]).examples)
                    if (fits(ex)) return ex;
            } catch (const std::exception&) {
            }
        }
    }
    return std::nullopt;
}

}  // namespace

// WordNet's tagged text is small (go 598, water 189, explain 125, abandon 34, borrow 21,
// cancel 9, reluctant 6, resilient 0): the bands are wide at the rare end.
std::string levelForTagCount(std::size_t tagCount) {
    // With counts of 34, 9 and 0, the levels come out as A2, B2 and C1.
    if (tagCount >= 100) return "A1";
    if (tagCount >= 30) return "A2";
    if (tagCount >= 12) return "B1";
    if (tagCount >= 4) return "B2";
    return "C1";
}

// Output follows the input order, with the meaning exercise before the cloze exercise for each
// word. A word missing from the lexicon, with no meaning, or with fewer than two distractors
// produces nothing. A word with no fitting sentence produces only the meaning exercise.
std::vector<Exercise> wordbookExercises(const std::vector<vocab::VocabItem>& words, const dict::Dictionary& dictionary,
                                        std::mt19937& rng) {
    std::vector<Exercise> out;
    const auto& lexicon = dictionary.lexicon();
    const PosPools& pools = poolsByPos(lexicon);
    for (const auto& item : words) {
        const auto entries = lexicon.find(item.term);
        if (entries.empty()) continue;
        // Only the first entry decides the part of speech, the distractor pool and the lexicon
        // examples.
        const dict::LexEntry& entry = entries.front();
        // The learner's own meaning takes precedence over the lexicon's first meaning.
        const std::string meaning =
            item.meaningVi && !item.meaningVi->empty() ? *item.meaningVi : entry.vi.empty() ? std::string() : entry.vi.front();
        if (meaning.empty()) continue;
        std::set<std::string> meanings(entry.vi.begin(), entry.vi.end());
        meanings.insert(meaning);
        // Meanings from every entry of the term are excluded, so no distractor can be right under
        // another reading of the word.
        for (const auto& other : entries) meanings.insert(other.vi.begin(), other.vi.end());
        const auto others = distractors(pools, item.term, entry.pos, meanings, rng);
        if (others.size() < 2) continue;

        const std::string level = levelForTagCount(dictionary.wordnet().tagCount(lower(item.term)));
        // Ids are derived from the vocab id, so regenerating exercises for a word keeps its ids.
        const std::string id = "mine-" + std::to_string(item.id);
        const std::string pos = posLabel(entry.pos);
        std::string othersVi, othersEn;
        for (std::size_t i = 0; i < others.size(); ++i) {
            // Lists each distractor with its meaning, with a separator before every item except
            // the first.
            othersVi += (i ? ", " : "") + std::string("\"") + others[i].vi + "\" là nghĩa của \"" + others[i].word + "\"";
            othersEn += (i ? ", " : "") + std::string("\"") + others[i].word + "\" (" + others[i].vi + ")";
        }

        {
            std::vector<std::string> vis;
            for (const auto& c : others) vis.push_back(c.vi);
            // The meaning exercise offers Vietnamese meanings; the cloze exercise below offers
            // English words.
            auto [options, answer] = shuffled(meaning, vis, rng);
            Exercise e{id + "-meaning", level, "vocab", json::object()};
            e.record = {{"id", e.id},
                        {"level", level},
                        {"skill", "vocab"},
                        {"type", "mcq"},
                        {"source", "wordbook"},
                        {"prompt", "Từ \"" + item.term + "\" trong sổ từ của bạn nghĩa là gì?"},
                        {"options", std::move(options)},
                        {"answer", answer},
                        {"explanationVi", "\"" + item.term + "\" (" + pos + ") nghĩa là \"" + meaning + "\". Các lựa chọn khác: " +
                                              othersVi + "."}};
            out.push_back(std::move(e));
        }

        if (const auto sentence = clozeSentence(item, entry, dictionary)) {
            const auto at = findWhole(*sentence, item.term);
            const std::string gap = sentence->substr(0, at) + "___" + sentence->substr(at + item.term.size());
            std::vector<std::string> ens;
            for (const auto& c : others) ens.push_back(c.word);
            // Shuffled separately, so the answer index usually differs from the meaning exercise's
            // index.
            auto [options, answer] = shuffled(item.term, ens, rng);
            Exercise e{id + "-cloze", level, "vocab", json::object()};
            e.record = {{"id", e.id},
                        {"level", level},
                        {"skill", "vocab"},
                        {"type", "mcq"},
                        {"source", "wordbook"},
                        {"prompt", gap},
                        {"options", std::move(options)},
                        {"answer", answer},
                        {"explanationVi", "Câu đầy đủ: \"" + *sentence + "\". \"" + item.term + "\" (" + pos + ") nghĩa là \"" +
                                              meaning + "\"; các từ còn lại không hợp nghĩa: " + othersEn + "."}};
            out.push_back(std::move(e));
        }
    }
    return out;
}

}  // namespace lumo::server::content
