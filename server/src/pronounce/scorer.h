#pragma once
// Scores what the recogniser heard against the word or sentence the learner meant to say:
// both become phonemes, aligned by an edit distance whose costs come from phonetic features,
// and the worst edits become Vietnamese advice naming the sound and how to make it.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace lumo::server::dict {
class Pronunciation;
}

namespace lumo::server::pronounce {

struct PhonemeEdit {
    enum class Kind { Substitution, Deletion, Insertion };
    Kind kind;
    std::string expected;  // ARPAbet; empty for an insertion
    std::string heard;     // ARPAbet; empty for a deletion
    std::string word;      // the target word it belongs to
    bool wordFinal = false;  // a deleted consonant at the end of its word
    double cost = 0;
};

struct PronunciationScore {
    double score = 0;  // 0..100; 100 only when every word was heard as itself
    std::string feedback;
    std::vector<PhonemeEdit> edits;
    std::string expectedIpa, heardIpa;
    nlohmann::json toJson() const;
};

class Scorer {
public:
    // A different word is scored at most this much, by how near it sounds.
    static constexpr double kDifferentWordCap = 60;
    static constexpr std::size_t kFeedbackEdits = 2;

    explicit Scorer(const dict::Pronunciation& pronunciation) : _pronunciation(pronunciation) {}

    // Throws std::invalid_argument when the target has no word that can be pronounced.
    PronunciationScore score(std::string_view target, std::string_view transcript) const;

private:
    const dict::Pronunciation& _pronunciation;
};

// Lower-case words of a text: letters, inner apostrophes and hyphens; other marks split words.
std::vector<std::string> wordsOf(std::string_view text);

}  // namespace lumo::server::pronounce
