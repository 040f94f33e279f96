#pragma once
// Grading an attempt: objective questions by their key, essays and typed spoken answers by an
// estimate, and every section turned into the test's own scale.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "exams/paper.h"

namespace lumo::server::dict {
class Lexicon;
class Morphology;
}  // namespace lumo::server::dict

namespace lumo::server::exams {

// Right or wrong by the key. Choice kinds take the option index in decimal ("0", "1", …);
// short answers are compared trimmed, case-insensitively, with runs of spaces collapsed, and
// are wrong beyond maxWords. A missing or malformed answer is wrong.
bool objectiveCorrect(const Question& q, const nlohmann::json* answer);

// "  The   Bank " → "the bank".
std::string normaliseAnswer(std::string_view text);

// How common a word is by its place in our lexicon (the files are in frequency order), its
// base forms looked up through WordNet's morphology.
class WordLevels {
public:
    // Ranks below this are the everyday words of A1–A2.
    static constexpr std::size_t kEverydayWords = 2000;

    WordLevels(const dict::Lexicon& lexicon, const dict::Morphology* morphology);
    // True for a word beyond A2, false for an everyday one, nullopt for a word we do not know.
    std::optional<bool> aboveA2(std::string_view word) const;

private:
    std::unordered_map<std::string, std::size_t> _rank;
    const dict::Morphology* _morphology;
};

// What the estimate of a written answer is worked out from.
struct WritingSignals {
    std::size_t words = 0;
    std::size_t distinct = 0;   // different words, case-insensitive
    std::size_t known = 0;      // words the lexicon or WordNet knows
    std::size_t advanced = 0;   // of those, words beyond A2
    std::size_t issues = 0;     // grammar, spelling and punctuation issues found
};

WritingSignals writingSignals(std::string_view text, std::size_t issues, const WordLevels* levels);

// Quality 0–1 of a written answer against its task, without a language model:
//   accuracy  A = 1 − issues per 100 words ÷ 10 (0 from ten issues per 100 words)
//   length    L = words ÷ targetWords, at most 1
//   range     R = 0.6 · clamp((distinct ÷ √words − 3) ÷ 6) + 0.4 · clamp(advanced share ÷ 0.15)
//   quality   Q = 0.4 · A + 0.25 · L + 0.35 · R
// and far too short caps it: under half of minWords (or of targetWords when there is no
// minimum) Q ≤ 0.3, under minWords Q ≤ 0.6. No words is 0. More issues never raise Q; more
// words (up to the target) and a wider range never lower it.
double estimateQuality(const WritingSignals& s, int targetWords, int minWords);

// Grades written answers (essays, typed speaking) to a quality 0–1.
class WritingGrader {
public:
    virtual ~WritingGrader() = default;
    virtual double quality(const Question& q, std::string_view text) const = 0;
};

// The estimate above; `countIssues` is the grammar engine.
class EstimatedWritingGrader : public WritingGrader {
public:
    EstimatedWritingGrader(std::function<std::size_t(std::string_view)> countIssues,
                           std::shared_ptr<const WordLevels> levels);
    double quality(const Question& q, std::string_view text) const override;

private:
    std::function<std::size_t(std::string_view)> _countIssues;
    std::shared_ptr<const WordLevels> _levels;
};

// Asks a language model to band a written answer against its task (0–9 in halves, as IELTS
// examiners do) and answers band ÷ 9. When the model fails, times out or answers anything but
// a band, the fallback grades instead. `complete` sends a system and a user message and
// answers the model's reply (asked for as a JSON object); it throws on failure.
class ModelWritingGrader : public WritingGrader {
public:
    using Complete = std::function<std::string(const std::string& system, const std::string& user)>;
    ModelWritingGrader(Complete complete, std::shared_ptr<const WritingGrader> fallback);
    double quality(const Question& q, std::string_view text) const override;

private:
    Complete _complete;
    std::shared_ptr<const WritingGrader> _fallback;
};

struct QuestionResult {
    std::string questionId;
    std::optional<std::string> answer;  // as sent, when it was a text
    double points = 0;                  // 0–1
};

struct SectionResult {
    std::string skill;
    double fraction = 0;  // weighted share right, 0–1
    std::size_t objectiveQuestions = 0;
};

struct Grading {
    std::vector<QuestionResult> questions;
    std::vector<SectionResult> sections;
    nlohmann::ordered_json scores;  // {label, <skill>: number, …, total | overall}, in the test's order
};

// `answers` maps question ids to answer texts; anything else under a key is a wrong answer.
Grading gradeAttempt(const Paper& paper, const nlohmann::json& answers, const WritingGrader& writing);

// The scores object of a paper's section results on its test's scale.
nlohmann::ordered_json scaledScores(const Paper& paper, const std::vector<SectionResult>& sections);

}  // namespace lumo::server::exams
