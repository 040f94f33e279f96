/*
 * Reads and writes tests, learners' test openings and submissions through SOCI. Tests belong to a
 * class or a lesson and are ordered by position. The upsert and retire methods let an import
 * rewrite positions 0..n-1 and hide the rest without deleting rows, and every test read skips
 * retired tests. open fixes a learner's deadline on first view, submit grades and stores a
 * learner's single submission against that deadline, and mark lets a teacher change one item's
 * points afterwards. Questions and graded items are stored as JSON text and parsed again on every
 * read.
 */
#include "classes/test_store.h"

#include <algorithm>

namespace lumo::server::classes {

namespace {

// Carries an optional integer to and from SOCI as a value plus an indicator. An empty optional
// binds as SQL NULL with value 0. A default-constructed Opt reads as null until a fetch sets ind.
struct Opt {
    long long value = 0;
    soci::indicator ind = soci::i_null;
    Opt() = default;
    explicit Opt(std::optional<long long> v) : value(v.value_or(0)), ind(v ? soci::i_ok : soci::i_null) {}
};

}  // namespace

// The new test goes after the class's last one: with no tests it gets position 0, and with
// positions 0, 1 and 4 it gets 5. Retired rows count too, because this query does not filter them.
// The new id comes back through RETURNING.
long long TestStore::insertForClass(long long classId, const TestForm& form, Millis now) {
    Opt duration(form.durationMin), closes(form.closesAt);
    long long id = 0;
    const std::string questions = storedQuestions(form).dump();
    const int max = form.maxScore();
    int position = 0;
    _s << "select coalesce(max(position), -1) + 1 from tests where class_id = :c", soci::use(classId),
        soci::into(position);
    _s << "insert into tests (class_id, position, title, type, duration_min, closes_at, questions, max_score, "
          "created_at) values (:c, :p, :t, :ty, :d, :cl, :q, :m, :n) returning id",
        soci::use(classId), soci::use(position), soci::use(form.title), soci::use(form.type),
        soci::use(duration.value, duration.ind), soci::use(closes.value, closes.ind), soci::use(questions),
        soci::use(max), soci::use(now), soci::into(id);
    return id;
}

// There is one row per (lesson, position). A later import at the same position updates it in place
// and clears retired, keeping its id and created_at, so openings and submissions keyed by the test
// id stay attached.
long long TestStore::upsertLessonQuiz(const std::string& lessonId, int position, const TestForm& form, Millis now) {
    Opt duration(form.durationMin), closes(form.closesAt);
    const std::string questions = storedQuestions(form).dump();
    const int max = form.maxScore();
    long long id = 0;
    _s << "insert into tests (lesson_id, position, title, type, duration_min, closes_at, questions, max_score, "
          "created_at) values (:l, :p, :t, :ty, :d, :cl, :q, :m, :n) "
          "on conflict (lesson_id, position) do update set title = excluded.title, type = excluded.type, "
          "duration_min = excluded.duration_min, closes_at = excluded.closes_at, questions = excluded.questions, "
          "max_score = excluded.max_score, retired = 0 returning id",
        soci::use(lessonId), soci::use(position), soci::use(form.title), soci::use(form.type),
        soci::use(duration.value, duration.ind), soci::use(closes.value, closes.ind), soci::use(questions),
        soci::use(max), soci::use(now), soci::into(id);
    return id;
}

// Hides positions count and above. After upserting positions 0..n-1, calling this with n hides
// quizzes left from a longer earlier version: going from 5 quizzes to 3 retires positions 3 and 4.
void TestStore::retireLessonQuizzesFrom(const std::string& lessonId, int count) {
    _s << "update tests set retired = 1 where lesson_id = :l and position >= :n", soci::use(lessonId),
        soci::use(count);
}

// Gives class tests the same contract in two steps, because no conflict target is used here. A
// missing position is inserted at the end and then moved to the requested position. The lookup
// does not filter retired, so a retired test at that position is revived.
long long TestStore::upsertClassTest(long long classId, int position, const TestForm& form, Millis now) {
    long long id = 0;
    _s << "select id from tests where class_id = :c and position = :p", soci::use(classId), soci::use(position),
        soci::into(id);
    if (!_s.got_data()) {
        id = insertForClass(classId, form, now);
        _s << "update tests set position = :p where id = :id", soci::use(position), soci::use(id);
        return id;
    }
    Opt duration(form.durationMin), closes(form.closesAt);
    const std::string questions = storedQuestions(form).dump();
    const int max = form.maxScore();
    _s << "update tests set title = :t, type = :ty, duration_min = :d, closes_at = :cl, questions = :q, "
          "max_score = :m, retired = 0 where id = :id",
        soci::use(form.title), soci::use(form.type), soci::use(duration.value, duration.ind),
        soci::use(closes.value, closes.ind), soci::use(questions), soci::use(max), soci::use(id);
    return id;
}

void TestStore::retireClassTestsFrom(long long classId, int count) {
    _s << "update tests set retired = 1 where class_id = :c and position >= :n", soci::use(classId), soci::use(count);
}

// where is pasted into the SQL, so callers pass fixed text with at most one placeholder; id and
// lesson are bound in that order. Retired tests are left out, and rows come ordered by position,
// then id. The variables are bound once and refilled by each fetch, so nullable columns are read
// through their indicators and copied into a new row every time.
std::vector<TestRow> TestStore::select(const std::string& where, const long long* id, const std::string* lesson) {
    std::vector<TestRow> out;
    long long testId = 0;
    Opt classId, duration, closes;
    std::string lessonId, title, type, questions;
    soci::indicator lessonInd = soci::i_null;
    int max = 0;
    soci::statement st(_s);
    st.alloc();
    st.prepare("select id, class_id, lesson_id, title, type, duration_min, closes_at, questions, max_score "
               "from tests where retired = 0 and " +
               where + " order by position, id");
    st.exchange(soci::into(testId));
    st.exchange(soci::into(classId.value, classId.ind));
    st.exchange(soci::into(lessonId, lessonInd));
    st.exchange(soci::into(title));
    st.exchange(soci::into(type));
    st.exchange(soci::into(duration.value, duration.ind));
    st.exchange(soci::into(closes.value, closes.ind));
    st.exchange(soci::into(questions));
    st.exchange(soci::into(max));
    if (id) st.exchange(soci::use(*id));
    if (lesson) st.exchange(soci::use(*lesson));
    st.define_and_bind();
    st.execute(false);
    while (st.fetch()) {
        TestRow row;
        row.id = testId;
        if (classId.ind == soci::i_ok) row.classId = classId.value;
        if (lessonInd == soci::i_ok) row.lessonId = lessonId;
        row.title = title;
        row.type = type;
        if (duration.ind == soci::i_ok) row.durationMin = static_cast<int>(duration.value);
        if (closes.ind == soci::i_ok) row.closesAt = closes.value;
        row.questions = questionsFromStored(Json::parse(questions));
        row.maxScore = max;
        out.push_back(std::move(row));
    }
    return out;
}

// Retired tests are not found either, so the routes answer 404 for them.
std::optional<TestRow> TestStore::find(long long id) {
    auto rows = select("id = :id", &id, nullptr);
    if (rows.empty()) return std::nullopt;
    return std::move(rows.front());
}

std::vector<TestRow> TestStore::forClass(long long classId) { return select("class_id = :c", &classId, nullptr); }

std::vector<TestRow> TestStore::forLesson(const std::string& lessonId) {
    return select("lesson_id = :l", nullptr, &lessonId);
}

// Returns the learner's deadline and records it on the first call. A test with neither a duration
// nor a closing time never gets a row. With durationMin 30 and now at 1,000,000 ms the deadline is
// 2,800,000; if closesAt is 2,000,000, the earlier 2,000,000 wins. Later calls return the stored
// value even when the test's limits have since changed.
std::optional<Millis> TestStore::open(const TestRow& test, UserId user, Millis now) {
    if (!test.durationMin && !test.closesAt) return std::nullopt;
    Opt deadline;
    _s << "select deadline from test_openings where test_id = :t and user_id = :u", soci::use(test.id), soci::use(user),
        soci::into(deadline.value, deadline.ind);
    if (_s.got_data()) return deadline.ind == soci::i_ok ? std::optional<Millis>(deadline.value) : std::nullopt;
    std::optional<Millis> end = test.closesAt;
    if (test.durationMin) {
        const Millis byDuration = now + static_cast<Millis>(*test.durationMin) * 60'000;
        end = end ? std::min(*end, byDuration) : byDuration;
    }
    Opt value(end);
    // Two first calls at once: the one stored first sets the deadline for both.
    _s << "insert into test_openings (test_id, user_id, opened_at, deadline) values (:t, :u, :o, :d) "
          "on conflict (test_id, user_id) do nothing",
        soci::use(test.id), soci::use(user), soci::use(now), soci::use(value.value, value.ind);
    // Reading back, instead of returning end, gives every racing caller the deadline of the row
    // that was actually stored.
    _s << "select deadline from test_openings where test_id = :t and user_id = :u", soci::use(test.id), soci::use(user),
        soci::into(deadline.value, deadline.ind);
    return deadline.ind == soci::i_ok ? std::optional<Millis>(deadline.value) : std::nullopt;
}

std::optional<Submission> TestStore::submission(long long testId, UserId user) {
    Submission sub;
    int late = 0;
    std::string graded;
    _s << "select submitted_at, late, graded, score, max_score from test_submissions where test_id = :t and "
          "user_id = :u",
        soci::use(testId), soci::use(user), soci::into(sub.submittedAt), soci::into(late), soci::into(graded),
        soci::into(sub.score), soci::into(sub.maxScore);
    // No row means the learner has not submitted.
    if (!_s.got_data()) return std::nullopt;
    sub.user = user;
    sub.late = late != 0;
    for (const auto& j : Json::parse(graded)) sub.items.push_back(gradedFromJson(j));
    return sub;
}

// Lists every learner's submission, ordered by time and then by user. The statement reuses its
// bound variables, so each fetched row is copied out before the next fetch.
std::vector<Submission> TestStore::submissions(long long testId) {
    std::vector<Submission> out;
    Submission sub;
    int late = 0;
    std::string graded;
    soci::statement st = (_s.prepare << "select user_id, submitted_at, late, graded, score, max_score from "
                                        "test_submissions where test_id = :t order by submitted_at, user_id",
                          soci::use(testId), soci::into(sub.user), soci::into(sub.submittedAt), soci::into(late),
                          soci::into(graded), soci::into(sub.score), soci::into(sub.maxScore));
    st.execute(false);
    while (st.fetch()) {
        Submission row = sub;
        row.late = late != 0;
        row.items.clear();
        for (const auto& j : Json::parse(graded)) row.items.push_back(gradedFromJson(j));
        out.push_back(std::move(row));
    }
    return out;
}

// The answers column keeps only id and answer pairs; graded keeps the full items. Returns false
// when this learner already has a row, which is left unchanged.
bool TestStore::store(long long testId, const Submission& sub) {
    Json answers = Json::array(), graded = Json::array();
    for (const auto& item : sub.items) {
        answers.push_back({{"questionId", item.questionId}, {"answer", item.answer}});
        graded.push_back(toJson(item));
    }
    const std::string answersText = answers.dump(), gradedText = graded.dump();
    const int late = sub.late ? 1 : 0;
    soci::statement st =
        (_s.prepare << "insert into test_submissions (test_id, user_id, submitted_at, late, answers, graded, score, "
                       "max_score) values (:t, :u, :at, :l, :a, :g, :s, :m) on conflict (test_id, user_id) do nothing",
         soci::use(testId), soci::use(sub.user), soci::use(sub.submittedAt), soci::use(late), soci::use(answersText),
         soci::use(gradedText), soci::use(sub.score), soci::use(sub.maxScore));
    st.execute(true);
    return st.get_affected_rows() > 0;
}

// The order matters. The repeat check comes first, so an earlier submission is never graded again;
// open comes next, so a deadline exists before lateness is judged. A test with no deadline is
// never late. grade throws before anything is stored.
SubmitOutcome TestStore::submit(const TestRow& test, UserId user,
                                const std::vector<std::pair<std::string, std::string>>& answers,
                                const EssayHints& hints, Millis now, Submission* stored) {
    if (submission(test.id, user)) return SubmitOutcome::alreadySubmitted;
    // Never opened (the answers came straight away): the time starts now.
    const auto deadline = open(test, user, now);
    Submission sub;
    sub.user = user;
    sub.submittedAt = now;
    sub.maxScore = test.maxScore;
    // Late means strictly after the deadline plus kSubmitGrace, so a deadline of 2,000,000 accepts
    // submissions up to 2,000,000 + kSubmitGrace.
    sub.late = deadline && now > *deadline + kSubmitGrace;
    if (sub.late) {
        // Kept for the teacher, without points: the time was up.
        for (auto item : grade(test.questions, answers, nullptr)) {
            item.points = 0;
            item.pending = false;
            item.feedback = "Nộp sau khi hết giờ: không tính điểm.";
            sub.items.push_back(std::move(item));
        }
    } else {
        sub.items = grade(test.questions, answers, hints);
        for (const auto& item : sub.items) sub.score += item.points;
    }
    // A second request of the same learner that raced this one stores nothing.
    if (!store(test.id, sub)) return SubmitOutcome::alreadySubmitted;
    // stored is filled only when this call inserted the row.
    if (stored) *stored = sub;
    return sub.late ? SubmitOutcome::late : SubmitOutcome::graded;
}

// Returns false when there is no submission, the question is unknown, or points lie outside
// 0..maxPoints; with maxPoints 5, only 0..5 is accepted. Any item can be marked, not only a
// pending one, and empty feedback keeps the old text. The score is summed again over all items;
// the answers column is not touched.
bool TestStore::mark(long long testId, UserId user, const std::string& questionId, int points,
                     const std::string& feedback) {
    auto sub = submission(testId, user);
    if (!sub) return false;
    auto it = std::find_if(sub->items.begin(), sub->items.end(),
                           [&](const GradedItem& i) { return i.questionId == questionId; });
    if (it == sub->items.end() || points < 0 || points > it->maxPoints) return false;
    it->points = points;
    it->pending = false;
    if (!feedback.empty()) it->feedback = feedback;
    int score = 0;
    Json graded = Json::array();
    for (const auto& item : sub->items) {
        score += item.points;
        graded.push_back(toJson(item));
    }
    const std::string gradedText = graded.dump();
    _s << "update test_submissions set graded = :g, score = :s where test_id = :t and user_id = :u",
        soci::use(gradedText), soci::use(score), soci::use(testId), soci::use(user);
    return true;
}

}  // namespace lumo::server::classes
