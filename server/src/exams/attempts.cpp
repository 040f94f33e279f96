/*
 * Stores and reads a learner's exam attempts and their per-question answers through one borrowed
 * soci session. Each query includes the user id in its where clause, so one learner's attempt id
 * never reaches another's row. An attempt is inserted by start, then claimed and graded exactly
 * once by submit, after which answers reads back what submit wrote.
 */
#include "exams/attempts.h"

namespace lumo::server::exams {

long long AttemptRepository::start(UserId user, const std::string& paperId, Millis now, Millis deadline) {
    long long id = 0;
    // The database returns the new row's id, so no second query is needed to find it.
    _s << "insert into exam_attempts (user_id, paper_id, started_at, deadline_at) values (:u, :p, :s, :d) returning id",
        soci::use(user), soci::use(paperId), soci::use(now), soci::use(deadline), soci::into(id);
    return id;
}

std::optional<Attempt> AttemptRepository::find(UserId user, long long id) {
    Attempt a;
    long long submitted = 0;
    int late = 0;
    std::string scores;
    // submitted_at and scores are nullable until submission; the indicators tell a null column
    // from a value.
    soci::indicator submittedInd = soci::i_null, scoresInd = soci::i_null;
    _s << "select id, paper_id, started_at, deadline_at, submitted_at, late, scores from exam_attempts "
          "where user_id = :u and id = :id",
        soci::use(user), soci::use(id), soci::into(a.id), soci::into(a.paperId), soci::into(a.startedAt),
        soci::into(a.deadlineAt), soci::into(submitted, submittedInd), soci::into(late), soci::into(scores, scoresInd);
    // With no matching row, either because the id is unknown or it belongs to another user,
    // got_data is false and nothing is returned.
    if (!_s.got_data()) return std::nullopt;
    if (submittedInd == soci::i_ok) a.submittedAt = submitted;
    if (scoresInd == soci::i_ok) a.scores = scores;
    a.late = late != 0;
    return a;
}

bool AttemptRepository::submit(UserId user, long long id, Millis now, bool late, const std::string& scores,
                               const std::vector<QuestionResult>& answers) {
    const int lateFlag = late ? 1 : 0;
    // The "submitted_at is null" condition makes the update a one-time claim: of two racing
    // submits, only the first changes a row, and the second sees 0 affected rows and writes
    // nothing.
    soci::statement claim = (_s.prepare << "update exam_attempts set submitted_at = :t, late = :l, scores = :s "
                                           "where user_id = :u and id = :id and submitted_at is null",
                             soci::use(now), soci::use(lateFlag), soci::use(scores), soci::use(user), soci::use(id));
    claim.execute(true);
    if (claim.get_affected_rows() == 0) return false;
    for (const auto& a : answers) {
        std::string text = a.answer.value_or("");
        // A missing answer is stored as SQL null, not as the empty text held in text.
        soci::indicator ind = a.answer ? soci::i_ok : soci::i_null;
        double points = a.points;
        _s << "insert into exam_answers (attempt_id, question_id, answer, points) values (:a, :q, :t, :p)",
            soci::use(id), soci::use(a.questionId), soci::use(text, ind), soci::use(points);
    }
    return true;
}

std::vector<QuestionResult> AttemptRepository::answers(UserId user, long long id) {
    std::vector<QuestionResult> out;
    QuestionResult row;
    std::string text;
    soci::indicator ind = soci::i_null;
    // Joining to exam_attempts applies the user check to the answers, which carry only an attempt
    // id.
    soci::statement st = (_s.prepare << "select a.question_id, a.answer, a.points from exam_answers a "
                                        "join exam_attempts t on t.id = a.attempt_id "
                                        "where t.user_id = :u and a.attempt_id = :id order by a.question_id",
                          soci::use(user), soci::use(id), soci::into(row.questionId), soci::into(text, ind),
                          soci::into(row.points));
    st.execute(false);
    // Each fetch overwrites the bound row, text and ind, so the optional is rebuilt from them and
    // row is copied on every pass.
    while (st.fetch()) {
        row.answer = ind == soci::i_ok ? std::optional<std::string>(text) : std::nullopt;
        out.push_back(row);
    }
    return out;
}

}  // namespace lumo::server::exams
