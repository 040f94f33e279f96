#pragma once
// Attempts at exam papers, every row scoped to its learner.

#include <soci/soci.h>

#include <optional>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/config.h"
#include "exams/grading.h"

namespace lumo::server::exams {

struct Attempt {
    long long id = 0;
    std::string paperId;
    Millis startedAt = 0;
    Millis deadlineAt = 0;
    std::optional<Millis> submittedAt;
    bool late = false;
    std::optional<std::string> scores;  // JSON text, once submitted
};

class AttemptRepository {
public:
    explicit AttemptRepository(soci::session& s) : _s(s) {}

    long long start(UserId user, const std::string& paperId, Millis now, Millis deadline);
    // The learner's own attempt only.
    std::optional<Attempt> find(UserId user, long long id);
    // Records the grading once: false when the attempt was already submitted (by a request
    // that got there first), and then nothing is written.
    bool submit(UserId user, long long id, Millis now, bool late, const std::string& scores,
                const std::vector<QuestionResult>& answers);
    // The stored answers of an attempt, in question order of insertion.
    std::vector<QuestionResult> answers(UserId user, long long id);

private:
    soci::session& _s;
};

}  // namespace lumo::server::exams
