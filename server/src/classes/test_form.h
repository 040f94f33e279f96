#pragma once
// A test as teachers and content authors write it (a class test or a lesson quiz): reading and
// checking the file form, the stored form, the form a learner sees, and grading by the key.

#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/clock.h"

namespace lumo::server::classes {

using Json = nlohmann::json;

// A content file that does not follow the format; what() names the member and the reason.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct Question {
    std::string id;  // "q1", "q2", … by position
    std::string kind;  // mcq, truefalse, fill, open
    std::string prompt;
    std::vector<std::string> options;   // mcq
    int answerIndex = -1;               // mcq
    bool answerTrue = false;            // truefalse
    std::vector<std::string> accepted;  // fill
    int points = 1;
    std::string feedback;
    int minWords = 0;  // open
};

struct TestForm {
    std::string title;
    std::string type;  // quiz, placement, exit
    std::optional<int> durationMin;
    std::optional<Millis> closesAt;
    std::vector<Question> questions;
    int maxScore() const;
};

// Checks the file form; `where` prefixes every reason ("tests[0]").
TestForm parseTest(const Json& j, const std::string& where);

// "2027-01-31T23:59:00+07:00" (or "Z") as ms since 1970 UTC; nullopt when malformed.
std::optional<Millis> parseIsoTime(std::string_view text);

// The stored form keeps the key; the learner's form leaves it out.
Json storedQuestions(const TestForm& form);
std::vector<Question> questionsFromStored(const Json& stored);
Json learnerQuestion(const Question& q);

// Hints from the grammar engine for an open answer, each a Vietnamese sentence.
using EssayHints = std::function<std::vector<std::string>(std::string_view text)>;

struct GradedItem {
    std::string questionId;
    std::string answer;
    int points = 0;
    int maxPoints = 0;
    std::string feedback;
    bool pending = false;  // an open answer the teacher has not marked yet
};

// One item per answer in the order sent, then the questions left unanswered. Throws
// FormatError for an unknown or repeated question id.
std::vector<GradedItem> grade(const std::vector<Question>& questions,
                              const std::vector<std::pair<std::string, std::string>>& answers,
                              const EssayHints& hints);

Json toJson(const GradedItem& item);
GradedItem gradedFromJson(const Json& j);

// Trimmed, inner white space collapsed to one space, Latin letters folded to lower case.
std::string normalisedAnswer(std::string_view text);
int countWords(std::string_view text);

}  // namespace lumo::server::classes
