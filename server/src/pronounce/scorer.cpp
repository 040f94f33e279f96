/*
 * Turns a target text and a recogniser transcript into a 0–100 score and Vietnamese feedback. Both
 * texts are split into lower-case words and looked up in the pronunciation dictionary, and the
 * target's phonemes are flattened with a note of the word each one came from. A feature-weighted
 * Levenshtein alignment against the heard phonemes gives a total cost and a list of edits. A
 * separate word-level distance decides whether the attempt is perfect and how far the score
 * ceiling drops. The costliest edits become advice sentences, and toJson reports every edit in
 * IPA.
 */
#include "pronounce/scorer.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>

#include "dict/ipa.h"
#include "dict/pronunciation.h"
#include "pronounce/features.h"

namespace lumo::server::pronounce {

namespace {

struct WordPhones {
    std::string word;
    std::vector<std::string> phones;
};

// How to make each sound, told to a Vietnamese speaker.
const std::map<std::string_view, std::string_view>& tips() {
    // Keyed by the ARPAbet symbols of the feature table. tipFor gives a generic hint for any other
    // symbol.
    static const std::map<std::string_view, std::string_view> t{
        {"TH", "đặt đầu lưỡi giữa hai hàm răng rồi thổi hơi"},
        {"DH", "đặt đầu lưỡi giữa hai hàm răng, thổi hơi và rung dây thanh"},
        {"SH", "chu môi, nâng lưỡi gần vòm miệng rồi thổi hơi mạnh (như tiếng suỵt)"},
        {"ZH", "chu môi như âm /ʃ/ nhưng rung dây thanh"},
        {"S", "đặt đầu lưỡi sau răng trên, thổi hơi qua khe hẹp thành tiếng xì"},
        {"Z", "như âm /s/ nhưng rung dây thanh, nghe như tiếng ong vo ve"},
        {"CH", "chạm lưỡi vào lợi trên rồi bật ra thành tiếng /ʃ/, môi hơi chu"},
        {"JH", "như âm /tʃ/ nhưng rung dây thanh"},
        {"R", "cong đầu lưỡi về sau, không chạm vòm miệng, môi hơi tròn"},
        {"L", "chạm đầu lưỡi vào lợi sau răng trên, để hơi thoát ra hai bên lưỡi"},
        {"F", "để răng trên chạm nhẹ môi dưới rồi thổi hơi"},
        {"V", "để răng trên chạm nhẹ môi dưới, thổi hơi và rung dây thanh"},
        {"P", "mím hai môi rồi bật hơi mạnh"},
        {"B", "mím hai môi rồi bật ra, rung dây thanh"},
        {"T", "chạm đầu lưỡi vào lợi sau răng trên rồi bật hơi"},
        {"D", "chạm đầu lưỡi vào lợi sau răng trên rồi bật ra, rung dây thanh"},
        {"K", "nâng cuống lưỡi chạm vòm mềm rồi bật hơi"},
        {"G", "nâng cuống lưỡi chạm vòm mềm rồi bật ra, rung dây thanh"},
        {"M", "mím môi và cho hơi ra đằng mũi"},
        {"N", "chạm đầu lưỡi vào lợi trên và cho hơi ra đằng mũi"},
        {"NG", "nâng cuống lưỡi chạm vòm mềm và cho hơi ra đằng mũi, như \"ng\" tiếng Việt"},
        {"HH", "đẩy một luồng hơi nhẹ từ cổ họng, miệng mở sẵn cho nguyên âm sau"},
        {"W", "tròn môi rồi mở nhanh sang nguyên âm sau"},
        {"Y", "nâng lưỡi gần vòm cứng như âm \"i\" ngắn rồi lướt sang nguyên âm sau"},
        {"IY", "kéo dài, môi dẹt sang hai bên như khi cười"},
        {"IH", "đọc ngắn và thả lỏng, miệng mở hơn /iː/ một chút"},
        {"EY", "bắt đầu từ /e/ rồi lướt lên /ɪ/"},
        {"EH", "mở miệng vừa, đọc ngắn như \"e\" tiếng Việt"},
        {"AE", "mở rộng miệng, hạ hàm và kéo môi sang hai bên, giữa \"a\" và \"e\""},
        {"AA", "mở rộng miệng, hạ lưỡi về sau và đọc hơi dài"},
        {"AO", "tròn môi, hạ lưỡi về sau và kéo dài"},
        {"OW", "bắt đầu từ /o/ tròn môi rồi lướt sang /ʊ/"},
        {"UH", "tròn môi nhẹ, đọc ngắn và thả lỏng"},
        {"UW", "chu tròn môi và kéo dài"},
        {"AH", "mở miệng vừa, lưỡi thả lỏng ở giữa, đọc ngắn như \"â\" tiếng Việt"},
        {"ER", "cong lưỡi về sau như âm /r/, môi thả lỏng"},
        {"AY", "bắt đầu từ /a/ rồi lướt lên /ɪ/"},
        {"AW", "bắt đầu từ /a/ rồi tròn môi lướt sang /ʊ/"},
        {"OY", "bắt đầu từ /ɔː/ tròn môi rồi lướt sang /ɪ/"},
    };
    return t;
}

std::string tipFor(std::string_view arpa) {
    const auto it = tips().find(arpa);
    return it == tips().end() ? std::string("nghe lại mẫu và đọc chậm từng âm") : std::string(it->second);
}

std::string slashed(std::string_view arpa) { return "/" + std::string(phonemeIpa(arpa)) + "/"; }

std::string ipaOf(const std::vector<WordPhones>& words) {
    std::string out;
    for (const auto& w : words) {
        if (w.phones.empty()) continue;
        if (!out.empty()) out += ' ';
        for (const auto& p : w.phones) out += phonemeIpa(p);
    }
    // Skips words without phonemes, puts a space between words and wraps the result in slashes.
    // With no phonemes at all it returns an empty string, not "//".
    return out.empty() ? out : "/" + out + "/";
}

// Two words are the same when spelt alike or pronounced alike (the recogniser cannot tell
// "two" from "too", and neither can a listener).
bool sameWord(const WordPhones& a, const WordPhones& b) {
    // Two empty phone lists never match, so two different words without phonemes are not taken as
    // the same.
    return a.word == b.word || (!a.phones.empty() && a.phones == b.phones);
}

std::size_t wordErrors(const std::vector<WordPhones>& target, const std::vector<WordPhones>& heard) {
    const std::size_t n = target.size(), m = heard.size();
    // Unit-cost Levenshtein over whole words. It only counts wrong words and records no edits. For
    // example, a three-word target heard with one word missing gives 1.
    std::vector<std::vector<std::size_t>> d(n + 1, std::vector<std::size_t>(m + 1));
    for (std::size_t i = 0; i <= n; ++i) d[i][0] = i;
    for (std::size_t j = 0; j <= m; ++j) d[0][j] = j;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1,
                                d[i - 1][j - 1] + (sameWord(target[i - 1], heard[j - 1]) ? 0 : 1)});
    return d[n][m];
}

struct Flat {
    std::vector<std::string> phones;
    std::vector<std::size_t> word;   // index of each phone's word
    std::vector<bool> wordFinal;     // last phone of its word
};

Flat flatten(const std::vector<WordPhones>& words) {
    // The three vectors stay parallel, with one entry per phone. A word without phonemes adds
    // nothing, so the word indices can skip values.
    Flat f;
    for (std::size_t w = 0; w < words.size(); ++w)
        for (std::size_t i = 0; i < words[w].phones.size(); ++i) {
            f.phones.push_back(words[w].phones[i]);
            f.word.push_back(w);
            f.wordFinal.push_back(i + 1 == words[w].phones.size());
        }
    return f;
}

// Weighted Levenshtein alignment with its edits, in target order.
std::vector<PhonemeEdit> align(const Flat& target, const std::vector<std::string>& heard,
                               const std::vector<WordPhones>& targetWords, double* total) {
    const std::size_t n = target.phones.size(), m = heard.size();
    std::vector<std::vector<double>> d(n + 1, std::vector<double>(m + 1, 0));
    // The first column and row are pure deletions and insertions: d[i][0] = i × kIndelCost and
    // d[0][j] = j × kIndelCost.
    for (std::size_t i = 1; i <= n; ++i) d[i][0] = d[i - 1][0] + kIndelCost;
    for (std::size_t j = 1; j <= m; ++j) d[0][j] = d[0][j - 1] + kIndelCost;
    for (std::size_t i = 1; i <= n; ++i)
        for (std::size_t j = 1; j <= m; ++j)
            d[i][j] = std::min({d[i - 1][j - 1] + substitutionCost(target.phones[i - 1], heard[j - 1]),
                                d[i - 1][j] + kIndelCost, d[i][j - 1] + kIndelCost});
    *total = d[n][m];

    std::vector<PhonemeEdit> edits;
    std::size_t i = n, j = m;
    const auto wordAt = [&](std::size_t phone) -> std::string {
        // Attributes a target phone to its word's spelling. An insertion before the first target
        // phone is attributed to word 0, and the empty check keeps n - 1 from wrapping.
        if (target.phones.empty()) return {};
        return targetWords[target.word[std::min(phone, n - 1)]].word;
    };
    constexpr double eps = 1e-9;
    while (i > 0 || j > 0) {
        if (i > 0 && j > 0) {
            const double sub = substitutionCost(target.phones[i - 1], heard[j - 1]);
            // Costs are sums of doubles, so each backtrack step is matched within eps rather than
            // by equality. Ties go first to a match or substitution, then to a deletion, then to
            // an insertion, which decides the edits reported when two alignments cost the same.
            if (std::abs(d[i][j] - (d[i - 1][j - 1] + sub)) < eps) {
                if (sub > 0)
                    edits.push_back({PhonemeEdit::Kind::Substitution, target.phones[i - 1], heard[j - 1],
                                     wordAt(i - 1), false, sub});
                --i, --j;
                continue;
            }
        }
        if (i > 0 && std::abs(d[i][j] - (d[i - 1][j] + kIndelCost)) < eps) {
            // Only a dropped consonant at the end of its word is flagged wordFinal. A dropped
            // final vowel is reported as an ordinary deletion.
            const bool final = target.wordFinal[i - 1] && !dict::isArpabetVowel(target.phones[i - 1]);
            edits.push_back({PhonemeEdit::Kind::Deletion, target.phones[i - 1], "", wordAt(i - 1), final, kIndelCost});
            --i;
            continue;
        }
        // Reached only with j > 0, because when j == 0 the deletion test always matches, since
        // d[i][0] = d[i-1][0] + kIndelCost.
        edits.push_back({PhonemeEdit::Kind::Insertion, "", heard[j - 1], wordAt(i == 0 ? 0 : i - 1), false, kIndelCost});
        --j;
    }
    // The backtrack walks from the end, so the list is reversed into target order.
    std::reverse(edits.begin(), edits.end());
    return edits;
}

std::string sentenceFor(const PhonemeEdit& e) {
    const std::string word = "\"" + e.word + "\"";
    switch (e.kind) {
    case PhonemeEdit::Kind::Substitution:
        return "Âm " + slashed(e.expected) + " trong " + word + ": " + tipFor(e.expected) + "; bạn đọc thành " +
               slashed(e.heard) + ".";
    case PhonemeEdit::Kind::Deletion:
        if (e.wordFinal)
            return "Âm " + slashed(e.expected) + " cuối trong " + word + ": " + tipFor(e.expected) +
                   "; bạn bỏ mất âm cuối này, hãy đọc rõ nó.";
        return "Âm " + slashed(e.expected) + " trong " + word + ": " + tipFor(e.expected) + "; bạn bỏ mất âm này.";
    case PhonemeEdit::Kind::Insertion:
        return "Trong " + word + " bạn thêm âm " + slashed(e.heard) + " không có trong từ; hãy đọc gọn, đừng chèn thêm âm.";
    }
    return {};
}

const char* kindName(PhonemeEdit::Kind k) {
    switch (k) {
    case PhonemeEdit::Kind::Substitution: return "substitution";
    case PhonemeEdit::Kind::Deletion: return "deletion";
    case PhonemeEdit::Kind::Insertion: return "insertion";
    }
    return "";
}

}  // namespace


std::vector<std::string> wordsOf(std::string_view text) {
    // Only ASCII letters are lower-cased and kept. Any other byte, including digits and non-ASCII
    // letters, ends the current word. flush strips leading and trailing apostrophes and hyphens,
    // so "'Rock-n-roll!'" gives "rock-n-roll" and a lone "--" gives nothing.
    std::vector<std::string> out;
    std::string cur;
    const auto flush = [&] {
        while (!cur.empty() && (cur.back() == '\'' || cur.back() == '-')) cur.pop_back();
        std::size_t start = 0;
        while (start < cur.size() && (cur[start] == '\'' || cur[start] == '-')) ++start;
        if (start < cur.size()) out.push_back(cur.substr(start));
        cur.clear();
    };
    for (char c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if ((c >= 'a' && c <= 'z') || c == '\'' || c == '-')
            cur += c;
        else
            flush();
    }
    flush();
    return out;
}

PronunciationScore Scorer::score(std::string_view target, std::string_view transcript) const {
    const auto phonesOf = [this](const std::vector<std::string>& words) {
        std::vector<WordPhones> out;
        for (const auto& w : words) {
            WordPhones wp{w, {}};
            for (const auto& p : _pronunciation.wordPhones(w)) wp.phones.push_back(p.arpa);
            out.push_back(std::move(wp));
        }
        return out;
    };
    const auto targetWords = phonesOf(wordsOf(target));
    const Flat flatTarget = flatten(targetWords);
    // Checked on phonemes, not words, so a target whose words all yield no phonemes also throws.
    if (flatTarget.phones.empty()) throw std::invalid_argument("no pronounceable word");

    PronunciationScore result;
    result.expectedIpa = ipaOf(targetWords);
    const auto heardWords = phonesOf(wordsOf(transcript));
    result.heardIpa = ipaOf(heardWords);
    // Only an empty word list stops here. Heard words that all yield no phonemes reach the
    // alignment as an empty sequence, and every target phone becomes a deletion.
    if (heardWords.empty()) {
        result.score = 0;
        result.feedback = "Chưa nghe thấy gì — hãy nói to, rõ hơn và đến gần micro.";
        return result;
    }

    std::vector<std::string> heard;
    for (const auto& w : heardWords) heard.insert(heard.end(), w.phones.begin(), w.phones.end());
    double cost = 0;
    result.edits = align(flatTarget, heard, targetWords, &cost);

    const std::size_t wrongWords = wordErrors(targetWords, heardWords);
    if (wrongWords == 0) {
        result.score = 100;
        result.edits.clear();  // a homophone is heard as the word itself
        result.feedback = targetWords.size() == 1 ? "Chính xác! Bạn đọc \"" + targetWords[0].word + "\" rất chuẩn."
                                                  : "Chính xác! Bạn đọc cả câu rất chuẩn.";
        return result;
    }
    // Similarity is floored at 0 when the alignment cost exceeds the number of target phonemes.
    const double similarity = std::max(0.0, 1.0 - cost / static_cast<double>(flatTarget.phones.size()));
    const double wrongShare = std::min(1.0, static_cast<double>(wrongWords) / static_cast<double>(targetWords.size()));
    // A single wrong word is capped at kDifferentWordCap; a sentence loses in proportion.
    const double ceiling = 100.0 - (100.0 - kDifferentWordCap) * wrongShare;
    // Example: one target word of three phonemes heard with one swap costing 0.2 gives similarity
    // 1 - 0.2/3 ≈ 0.933, ceiling 60 and score 56. In a four-word sentence with one wrong word the
    // ceiling is 100 - 40 × 0.25 = 90. The 99 cap leaves 100 to the no-wrong-word path.
    result.score = std::min(99.0, std::round(ceiling * similarity));

    std::vector<const PhonemeEdit*> worst;
    for (const auto& e : result.edits) worst.push_back(&e);
    // Highest cost first. The 1e-9 slack makes near-equal costs compare as equal, so stable_sort
    // keeps them in target order.
    std::stable_sort(worst.begin(), worst.end(), [](auto* a, auto* b) { return a->cost > b->cost + 1e-9; });
    if (worst.size() > kFeedbackEdits) worst.resize(kFeedbackEdits);
    // Told in the order the sounds come in the word.
    std::sort(worst.begin(), worst.end());
    for (const auto* e : worst) {
        if (!result.feedback.empty()) result.feedback += ' ';
        result.feedback += sentenceFor(*e);
    }
    // Empty when there are no edits, for example when the phonemes align at zero cost but the word
    // sequence still differs.
    if (result.feedback.empty())
        result.feedback = "Máy nghe thành \"" + std::string(transcript) + "\"; hãy nghe mẫu và đọc lại từng âm.";
    return result;
}

nlohmann::json PronunciationScore::toJson() const {
    nlohmann::json details = nlohmann::json::array();
    for (const auto& e : edits) {
        // Cost is rounded to two decimals, ARPAbet symbols are shown as IPA, and the empty side of
        // an insertion or deletion is left out.
        nlohmann::json d{{"type", kindName(e.kind)}, {"word", e.word}, {"cost", std::round(e.cost * 100) / 100}};
        if (!e.expected.empty()) d["expected"] = std::string(phonemeIpa(e.expected));
        if (!e.heard.empty()) d["heard"] = std::string(phonemeIpa(e.heard));
        details.push_back(std::move(d));
    }
    return {{"score", score}, {"feedback", feedback}, {"details", details},
            {"expectedIpa", expectedIpa}, {"heardIpa", heardIpa}};
}

}  // namespace lumo::server::pronounce
