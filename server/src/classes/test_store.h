#pragma once
// Storage of tests (a class's tests and lesson quizzes), each learner's first opening (which
// fixes their deadline) and their one submission. Works in the caller's transaction.

#include <soci/soci.h>

#include <optional>
#include <string>
#include <vector>

#include "classes/test_form.h"
#include "core/config.h"

namespace lumo::server::classes {

// How long after the deadline a submission still counts: the client submits by itself when
// its countdown reaches zero, and that request needs time to arrive.
inline constexpr Millis kSubmitGrace = 30'000;

struct TestRow {
    long long id = 0;
    std::optional<long long> classId;
    std::optional<std::string> lessonId;
    std::string title;
    std::string type;
    std::optional<int> durationMin;
    std::optional<Millis> closesAt;
    std::vector<Question> questions;
    int maxScore = 0;
};

struct Submission {
    UserId user = 0;
    Millis submittedAt = 0;
    bool late = false;
    std::vector<GradedItem> items;
    int score = 0;
    int maxScore = 0;
};

enum class SubmitOutcome { graded, late, alreadySubmitted };

class TestStore {
public:
    explicit TestStore(soci::session& s) : _s(s) {}

    long long insertForClass(long long classId, const TestForm& form, Millis now);
    // Lesson quizzes are kept by lesson and position, so a course file edited later keeps the
    // learners' submissions; the quizzes past `count` are retired (hidden), not deleted.
    long long upsertLessonQuiz(const std::string& lessonId, int position, const TestForm& form, Millis now);
    void retireLessonQuizzesFrom(const std::string& lessonId, int count);
    // Class tests loaded from a bundled file are replaced the same way, by position.
    long long upsertClassTest(long long classId, int position, const TestForm& form, Millis now);
    void retireClassTestsFrom(long long classId, int count);

    std::optional<TestRow> find(long long id);  // not retired
    std::vector<TestRow> forClass(long long classId);
    std::vector<TestRow> forLesson(const std::string& lessonId);

    // The learner's deadline, fixed at their first call: min(opened + duration, closesAt);
    // nullopt when the test has no time limit.
    std::optional<Millis> open(const TestRow& test, UserId user, Millis now);

    std::optional<Submission> submission(long long testId, UserId user);
    std::vector<Submission> submissions(long long testId);

    // Grades and stores the one submission; a late one keeps the answers without points.
    SubmitOutcome submit(const TestRow& test, UserId user, const std::vector<std::pair<std::string, std::string>>& answers,
                         const EssayHints& hints, Millis now, Submission* stored);

    // The teacher's marks for an open answer; false when there is no such submission/question.
    bool mark(long long testId, UserId user, const std::string& questionId, int points, const std::string& feedback);

private:
    std::vector<TestRow> select(const std::string& where, const long long* id, const std::string* lesson);
    bool store(long long testId, const Submission& sub);
    soci::session& _s;
};

}  // namespace lumo::server::classes
