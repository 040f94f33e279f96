/*
 * Serves the learner side of classes over HTTP: listing a user's classes, joining one by code,
 * reading a class's assignments, materials and tests, opening a test and submitting answers. One
 * Routes object is built at registration and shared by every handler lambda; it holds the context
 * and the essay-hint engine. Each handler first requires a signed-in user, then works inside one
 * read or write database transaction. visibleClass and visibleTest decide access and answer 404
 * for anything the user may not see. submit works out hints outside its write transaction and
 * rechecks access inside it.
 */
#include "classes/routes.h"

#include <map>
#include <memory>

#include "classes/class_store.h"
#include "classes/essay_hints.h"
#include "classes/format.h"
#include "classes/people.h"
#include "classes/test_store.h"
#include "courses/lesson_access.h"
#include "http/auth_guard.h"
#include "http/json_body.h"

namespace lumo::server::classes {

namespace {

// Counted in code points by format::codePoints, not in bytes, so an answer with multibyte
// Vietnamese letters gets the same room as an ASCII one. A longer answer refuses the request
// before any grading or hint work.
constexpr std::size_t kMaxAnswerChars = 20000;

// Builds the class card used by mine, join and detail. memberCount runs one query per class, so a
// list of n classes costs n extra queries. archived is sent as 1 or 0 rather than as a boolean.
http::Json classJson(soci::session& s, const ClassRow& c, UserId viewer) {
    ClassStore store(s);
    http::Json j{{"id", std::to_string(c.id)},
                 {"name", c.name},
                 {"teacher", displayName(s, c.teacherId)},
                 {"archived", c.archived ? 1 : 0},
                 {"capacity", c.capacity},
                 {"memberCount", store.memberCount(c.id)},
                 {"isTeacher", c.teacherId == viewer}};
    // This uses the same comparison as isTeacher, so the code is present exactly when isTeacher is
    // true.
    if (c.teacherId == viewer) j["code"] = c.code;  // members need no code once inside
    return j;
}

// Returns (questionId, answer) pairs in the order sent. Every element must be an object whose
// questionId and answer are strings; anything else refuses the whole request as invalid_answers.
// An empty array passes, and grading then scores every question as unanswered. Unknown and
// repeated ids are not caught here but later, by grade.
std::vector<std::pair<std::string, std::string>> answersOf(const http::Request& req) {
    const http::JsonBody body(req);
    const auto it = body.raw().find("answers");
    if (it == body.raw().end() || !it->is_array()) throw http::BadRequest("invalid_answers");
    std::vector<std::pair<std::string, std::string>> out;
    for (const auto& a : *it) {
        if (!a.is_object() || !a.contains("questionId") || !a.contains("answer")) throw http::BadRequest("invalid_answers");
        const auto& id = a["questionId"];
        const auto& answer = a["answer"];
        if (!id.is_string() || !answer.is_string()) throw http::BadRequest("invalid_answers");
        if (format::codePoints(answer.get<std::string>()) > kMaxAnswerChars) throw http::BadRequest("answer_too_long");
        out.emplace_back(id.get<std::string>(), answer.get<std::string>());
    }
    return out;
}

// _hints is built once, in the constructor, and reused by every request. _ctx is a reference, so
// the Context given to registerRoutes must outlive the router.
class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx), _hints(essayHints(ctx)) {}

    http::Response mine(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        // Both lists come from one read transaction, so they agree with each other. A user who
        // teaches one class and belongs to another sees each class in its own list.
        return _ctx.db.read([&](soci::session& s) {
            ClassStore store(s);
            http::Json learning = http::Json::array(), teaching = http::Json::array();
            for (const auto& c : store.learning(user)) learning.push_back(classJson(s, c, user));
            for (const auto& c : store.teaching(user)) teaching.push_back(classJson(s, c, user));
            return http::Response::json({{"learning", learning}, {"teaching", teaching}});
        });
    }

    http::Response join(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const http::JsonBody body(req);
        // The code is normalised before the length check, so the 16-character limit applies to the
        // normalised form. An absent code becomes "" and is refused with the same invalid_code as
        // an unknown code.
        const std::string code = normalisedCode(body.optionalString("code").value_or(""));
        if (code.empty() || code.size() > 16) throw http::BadRequest("invalid_code");
        const auto now = _ctx.clock.now();
        return _ctx.db.write([&](soci::session& s) {
            ClassStore store(s);
            auto c = store.findByCode(code);
            if (!c) throw http::BadRequest("invalid_code");
            // The checks run in this order: unknown code, own class, archived class. A user who is
            // already a member skips the capacity check and gets the class back again, so
            // repeating a join succeeds even when the class is full.
            if (c->teacherId == user) throw http::HttpError(409, "you_are_teacher");
            if (c->archived) throw http::HttpError(409, "class_archived");
            if (!store.isMember(c->id, user)) {
                // The count and the insert are one transaction: SQLite writes one at a time,
                // PostgreSQL waits on the class row, so two last joins cannot both get the seat.
                if (_ctx.db.isPostgres()) {
                    // locked only receives the id. The statement is run for the row lock it holds
                    // until the transaction ends.
                    long long locked = 0;
                    s << "select id from classes where id = :id for update", soci::use(c->id), soci::into(locked);
                }
                // The count is taken after the lock. With capacity 30 and 29 members, the first of
                // two joiners sees 29 and is added; the second then sees 30 and gets class_full.
                if (store.memberCount(c->id) >= c->capacity) throw http::HttpError(409, "class_full");
                store.addMember(c->id, user, now);
                // The new member receives the terms of every existing assignment in their
                // wordbook, tagged "class", in the same transaction as the membership row.
                for (const auto& a : store.assignments(c->id)) addToWordbook(s, user, a.terms, "class", now);
            }
            return http::Response::json({{"classId", std::to_string(c->id)}, {"class", classJson(s, *c, user)}});
        });
    }

    http::Response detail(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        return _ctx.db.read([&](soci::session& s) {
            const auto c = visibleClass(s, req, user);
            http::Json assignments = http::Json::array();
            // Each assignment carries both its term count and its full terms, so the client needs
            // no second request.
            for (const auto& a : ClassStore(s).assignments(c.id))
                assignments.push_back({{"id", std::to_string(a.id)},
                                       {"title", a.title},
                                       {"termCount", a.terms.size()},
                                       {"terms", termsToJson(a.terms)}});
            return http::Response::json({{"class", classJson(s, c, user)}, {"assignments", assignments}});
        });
    }

    http::Response materials(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        return _ctx.db.read([&](soci::session& s) {
            const auto c = visibleClass(s, req, user);
            http::Json out = http::Json::array();
            for (const auto& l : ClassStore(s).lectures(c.id))
                out.push_back({{"id", std::to_string(l.id)}, {"title", l.title}, {"body", l.body}, {"url", l.url}});
            return http::Response::json({{"materials", out}});
        });
    }

    http::Response tests(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        return _ctx.db.read([&](soci::session& s) {
            const auto c = visibleClass(s, req, user);
            TestStore store(s);
            http::Json out = http::Json::array();
            // Each summary is built for this user, so tests already submitted carry the user's own
            // score.
            for (const auto& t : store.forClass(c.id)) out.push_back(testSummary(store, t, user));
            return http::Response::json({{"tests", out}});
        });
    }

    http::Response getTest(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const long long id = req.paramId("id");
        const auto now = _ctx.clock.now();
        // A write transaction is needed because a learner's first view may insert the opening row
        // that fixes their deadline.
        return _ctx.db.write([&](soci::session& s) {
            TestStore store(s);
            const auto test = visibleTest(s, id, user, now);
            http::Json info{{"id", std::to_string(test.id)},
                            {"title", test.title},
                            {"type", test.type},
                            {"maxScore", test.maxScore}};
            if (test.durationMin) info["durationMin"] = *test.durationMin;
            if (test.closesAt) info["closesAt"] = *test.closesAt;
            if (test.classId) info["classId"] = std::to_string(*test.classId);
            if (test.lessonId) info["lessonId"] = *test.lessonId;
            http::Json out;
            // After a submission, open is not called again, so no new deadline is created and none
            // is reported.
            if (const auto sub = store.submission(test.id, user)) {
                info["submitted"] = true;
                out["result"] = resultJson(*sub);
            } else if (!isTeacherOf(s, test, user)) {
                // The first look starts the learner's time (a teacher only previews).
                if (const auto deadline = store.open(test, user, now)) info["deadline"] = *deadline;
            }
            http::Json questions = http::Json::array();
            // Questions always pass through learnerQuestion, so neither keys nor key feedback
            // leave the server here.
            for (const auto& q : test.questions) questions.push_back(learnerQuestion(q));
            out["test"] = std::move(info);
            out["questions"] = std::move(questions);
            return http::Response::json(std::move(out));
        });
    }

    http::Response submit(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const long long id = req.paramId("id");
        const auto answers = answersOf(req);
        const auto now = _ctx.clock.now();
        // The grammar hints of open answers are worked out before the transaction: a long
        // answer takes a while, and on SQLite every other write of the server would wait.
        const auto hinted = [&] {
            // The access check runs in its own read transaction first, so a user without access is
            // refused before any hint work.
            const auto test = _ctx.db.read([&](soci::session& s) { return visibleTest(s, id, user, now); });
            std::map<std::string, std::vector<std::string>, std::less<>> out;
            for (const auto& [questionId, answer] : answers)
                for (const auto& q : test.questions)
                    if (q.id == questionId && q.kind == "open" && countWords(answer) > 0 && !out.contains(answer))
                        out.emplace(answer, _hints(answer));
            return out;
        }();
        // Gives the grader the precomputed hints. A text missing from the map, for example after
        // the test changed between the two transactions, falls back to running the engine inside
        // the transaction. std::less<> lets the map be searched with a string_view.
        const EssayHints hints = [&](std::string_view text) {
            const auto it = hinted.find(text);
            return it != hinted.end() ? it->second : _hints(text);
        };
        auto [outcome, sub] = _ctx.db.write([&](soci::session& s) {
            TestStore store(s);
            // The test and the user's access are read again inside the write transaction, so
            // grading and storing use the same state.
            const auto test = visibleTest(s, id, user, now);
            if (isTeacherOf(s, test, user)) throw http::HttpError(403, "you_are_teacher");
            if (test.classId) {
                // visibleTest has already found this class, so the lookup is not empty here.
                if (ClassStore(s).find(*test.classId)->archived) throw http::HttpError(409, "class_archived");
            }
            Submission stored;
            SubmitOutcome outcome;
            try {
                // grade throws FormatError for a question id that is unknown or sent twice; the
                // request answers invalid_answers.
                outcome = store.submit(test, user, answers, hints, now, &stored);
            } catch (const FormatError&) {
                throw http::BadRequest("invalid_answers");
            }
            // A lesson quiz can mark the lesson done after graded and late submissions alike; only
            // a repeat submission skips this.
            if (outcome != SubmitOutcome::alreadySubmitted && test.lessonId)
                courses::markDoneWhenQuizzesIn(s, user, *test.lessonId, now);
            return std::make_pair(outcome, stored);
        });
        // Thrown after the transaction: a late submission stays stored for the teacher.
        if (outcome == SubmitOutcome::alreadySubmitted) throw http::HttpError(409, "already_submitted");
        if (outcome == SubmitOutcome::late) throw http::HttpError(409, "time_up");
        return http::Response::json(resultJson(sub));
    }

private:
    // pending is true when any single item still waits for the teacher; for example, one open
    // answer among ten items makes the whole result pending.
    static http::Json resultJson(const Submission& sub) {
        http::Json items = http::Json::array();
        bool pending = false;
        for (const auto& item : sub.items) {
            items.push_back(toJson(item));
            pending = pending || item.pending;
        }
        return {{"score", sub.score},  {"maxScore", sub.maxScore}, {"answers", items},
                {"pending", pending},  {"late", sub.late},         {"submittedAt", sub.submittedAt}};
    }

    // Every summary carries done. score, myMax and late appear only after a submission. myMax is
    // the maximum stored with the submission, which can differ from the test's current maxScore
    // after the test is edited.
    static http::Json testSummary(TestStore& store, const TestRow& t, UserId user) {
        http::Json j{{"id", std::to_string(t.id)}, {"title", t.title}, {"type", t.type}, {"maxScore", t.maxScore},
                     {"done", false}};
        if (t.durationMin) j["durationMin"] = *t.durationMin;
        if (t.closesAt) j["closesAt"] = *t.closesAt;
        if (const auto sub = store.submission(t.id, user)) {
            j["done"] = true;
            j["score"] = sub->score;
            j["myMax"] = sub->maxScore;
            j["late"] = sub->late;
        }
        return j;
    }

    // A lesson quiz has no class, so nobody counts as its teacher and every user takes it as a
    // learner.
    static bool isTeacherOf(soci::session& s, const TestRow& test, UserId user) {
        if (!test.classId) return false;
        const auto c = ClassStore(s).find(*test.classId);
        return c && c->teacherId == user;
    }

    // The class of the path when the user teaches it or belongs to it; 404 otherwise, so
    // another user cannot even tell that it exists.
    static ClassRow visibleClass(soci::session& s, const http::Request& req, UserId user) {
        ClassStore store(s);
        const auto c = store.find(req.paramId("id"));
        if (!c || (c->teacherId != user && !store.isMember(c->id, user))) throw http::NotFound();
        return *c;
    }

    // Class tests follow the same member-or-teacher rule as visibleClass. Lesson quizzes are left
    // to courses::requireLessonOpen, which also receives now. A test attached to neither a class
    // nor a lesson is reported as not found.
    static TestRow visibleTest(soci::session& s, long long id, UserId user, Millis now) {
        const auto test = TestStore(s).find(id);
        if (!test) throw http::NotFound();
        if (test->classId) {
            ClassStore store(s);
            const auto c = store.find(*test->classId);
            if (!c || (c->teacherId != user && !store.isMember(c->id, user))) throw http::NotFound();
        } else if (test->lessonId) {
            courses::requireLessonOpen(s, user, *test->lessonId, now);
        } else {
            throw http::NotFound();
        }
        return *test;
    }

    const Context& _ctx;
    EssayHints _hints;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    // The seven handlers share one Routes instance through the shared_ptr captured in each lambda,
    // so it lives as long as the router keeps them.
    auto r = std::make_shared<Routes>(ctx);
    router.get("/v1/class/mine", [r](const http::Request& q) { return r->mine(q); });
    router.post("/v1/class/join", [r](const http::Request& q) { return r->join(q); });
    router.get("/v1/class/:id", [r](const http::Request& q) { return r->detail(q); });
    router.get("/v1/class/:id/materials", [r](const http::Request& q) { return r->materials(q); });
    router.get("/v1/class/:id/tests", [r](const http::Request& q) { return r->tests(q); });
    router.get("/v1/class/test/:id", [r](const http::Request& q) { return r->getTest(q); });
    router.post("/v1/class/test/:id/submit", [r](const http::Request& q) { return r->submit(q); });
}

}  // namespace lumo::server::classes
