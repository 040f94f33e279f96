#include "courses/routes.h"

#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>

#include "classes/format.h"
#include "classes/people.h"
#include "classes/test_store.h"
#include "courses/certificate.h"
#include "courses/course_store.h"
#include "courses/lesson_access.h"
#include "courses/lesson_audio.h"
#include "dict/dictionary.h"
#include "http/auth_guard.h"
#include "http/json_body.h"

namespace lumo::server::courses {

namespace {

constexpr std::size_t kMaxCommentChars = 2000;
constexpr int kMaxComments = 500;  // the newest, shown oldest first

double oneDecimal(double v) { return std::round(v * 10) / 10; }

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx) {}

    http::Response catalog(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        return _ctx.db.read([&](soci::session& s) {
            CourseStore store(s);
            http::Json out = http::Json::array();
            for (const auto& c : store.all()) {
                http::Json j{{"id", c.id},
                             {"title", c.title},
                             {"subtitle", c.subtitle},
                             {"level", c.level},
                             {"durationText", c.durationText},
                             {"items", store.lessonCount(c.id)},
                             {"enrolled", store.enrolledAt(c.id, user).has_value()}};
                if (const auto r = store.rating(c.id)) {
                    j["rating"] = oneDecimal(r->first);
                    j["ratingCount"] = r->second;
                }
                out.push_back(std::move(j));
            }
            return http::Response::json({{"courses", out}});
        });
    }

    http::Response enroll(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const std::string& id = req.param("id");
        const auto now = _ctx.clock.now();
        return _ctx.db.write([&](soci::session& s) {
            CourseStore store(s);
            if (!store.find(id)) throw http::NotFound();
            store.enrol(id, user, now);
            return http::Response::json({{"ok", true}, {"courseId", id}, {"enrolled", true}});
        });
    }

    http::Response detail(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const std::string& id = req.param("id");
        const auto now = _ctx.clock.now();
        return _ctx.db.read([&](soci::session& s) {
            CourseStore store(s);
            const auto course = store.find(id);
            if (!course) throw http::NotFound();
            const auto enrolled = store.enrolledAt(id, user);
            // Before enrolling, the outline shows as it would for a learner enrolling now.
            const auto progress = store.progress(id, enrolled.value_or(now),
                                                 enrolled ? store.doneLessons(user, id) : std::set<std::string>{}, now);
            http::Json modules = http::Json::array();
            for (const auto& ch : progress.chapters) {
                http::Json items = http::Json::array();
                for (const auto& l : ch.lessons)
                    items.push_back({{"id", l.lesson.id},
                                     {"title", l.lesson.title},
                                     {"type", l.lesson.type},
                                     {"done", l.done},
                                     {"locked", l.locked}});
                http::Json m{{"title", ch.chapter.title},
                             {"locked", ch.locked},
                             {"doneCount", ch.done},
                             {"itemCount", ch.lessons.size()},
                             {"items", std::move(items)}};
                if (ch.locked) m["unlockAt"] = ch.unlockAt;
                modules.push_back(std::move(m));
            }
            const auto cert = CertificateStore(s).find(user, id);
            http::Json out{
                {"course",
                 {{"id", course->id},
                  {"title", course->title},
                  {"subtitle", course->subtitle},
                  {"level", course->level},
                  {"durationText", course->durationText},
                  {"description", course->description},
                  {"outcomes", course->outcomes}}},
                {"enrolled", enrolled.has_value()},
                {"modules", std::move(modules)},
                {"progress", {{"done", progress.done}, {"total", progress.total}, {"percent", progress.percent()}}},
                {"certificate",
                 {{"issued", cert.has_value()},
                  {"eligible", enrolled.has_value() && progress.total > 0 && progress.done == progress.total}}}};
            if (const auto r = store.rating(id)) out["rating"] = {{"avg", oneDecimal(r->first)}, {"count", r->second}};
            return http::Response::json(std::move(out));
        });
    }

    http::Response certificate(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const std::string& id = req.param("id");
        const auto now = _ctx.clock.now();
        return _ctx.db.write([&](soci::session& s) {
            CourseStore store(s);
            const auto course = store.find(id);
            if (!course) throw http::NotFound();
            CertificateStore certs(s);
            auto cert = certs.find(user, id);
            if (!cert) {
                const auto enrolled = store.enrolledAt(id, user);
                if (!enrolled) throw http::HttpError(403, "not_enrolled");
                const auto progress = store.progress(id, *enrolled, store.doneLessons(user, id), now);
                if (progress.total == 0 || progress.done < progress.total) throw http::HttpError(403, "not_eligible");
                cert = certs.issue(user, *course, classes::displayName(s, user), courseGrade(s, user, id), now);
            }
            http::Json j{{"code", cert->code},
                         {"number", cert->number()},
                         {"issuedAt", cert->issuedAt},
                         {"studentEmail", classes::emailOf(s, user)},
                         {"studentName", cert->studentName},
                         {"courseId", cert->courseId},
                         {"courseTitle", cert->courseTitle},
                         {"verifyUrl", _ctx.dictionary.publicUrl() + "/certificate/" + cert->code}};
            if (cert->grade) j["grade"] = *cert->grade;
            return http::Response::json({{"certificate", std::move(j)}});
        });
    }

    http::Response lesson(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const std::string& id = req.param("id");
        const auto now = _ctx.clock.now();
        return _ctx.db.write([&](soci::session& s) {
            requireLessonOpen(s, user, id, now);
            CourseStore store(s);
            const auto lesson = *store.lesson(id);
            classes::TestStore tests(s);
            const auto quizzes = tests.forLesson(id);
            bool done = store.doneLessons(user, lesson.courseId).count(id) > 0;
            if (!done) {
                if (!lesson.terms.empty()) classes::addToWordbook(s, user, lesson.terms, "course", now);
                // Reading, listening and words are done once opened; quizzes count when submitted,
                // and are looked at again here: a quiz the course no longer has may have been the
                // only one missing.
                done = markDoneWhenQuizzesIn(s, user, id, now);
            }
            http::Json l{{"id", lesson.id},     {"courseId", lesson.courseId}, {"title", lesson.title},
                         {"type", lesson.type}, {"body", lesson.body},         {"done", done},
                         {"url", videoUrl(lesson)}};
            if (!lesson.terms.empty()) {
                l["termCount"] = lesson.terms.size();
                l["terms"] = classes::termsToJson(lesson.terms);
            }
            if (!lesson.script.empty()) l["script"] = scriptToJson(lesson.script);
            http::Json list = http::Json::array();
            for (const auto& q : quizzes) {
                http::Json j{{"id", std::to_string(q.id)}, {"title", q.title}, {"maxScore", q.maxScore}, {"done", false}};
                if (const auto sub = tests.submission(q.id, user)) {
                    j["done"] = true;
                    j["score"] = sub->score;
                }
                list.push_back(std::move(j));
            }
            return http::Response::json({{"lesson", std::move(l)}, {"tests", std::move(list)}});
        });
    }

    http::Response comments(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const std::string& id = req.param("id");
        return _ctx.db.read([&](soci::session& s) {
            requireEnrolledIn(s, id, user);
            return http::Response::json({{"comments", commentList(s, id)}});
        });
    }

    http::Response postComment(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const std::string& id = req.param("id");
        const http::JsonBody body(req);
        const std::string text = classes::format::trimmed(body.optionalString("body").value_or(""));
        if (text.empty()) throw http::BadRequest("empty_comment");
        if (classes::format::codePoints(text) > kMaxCommentChars) throw http::BadRequest("comment_too_long");
        const auto now = _ctx.clock.now();
        return _ctx.db.write([&](soci::session& s) {
            // Only a lesson the learner may open takes comments, as only it shows them.
            requireLessonOpen(s, user, id, now);
            long long commentId = 0;
            s << "insert into lesson_comments (lesson_id, user_id, body, created_at) values (:l, :u, :b, :n) "
                 "returning id",
                soci::use(id), soci::use(user), soci::use(text), soci::use(now), soci::into(commentId);
            return http::Response::json({{"comment",
                                          {{"id", std::to_string(commentId)},
                                           {"name", classes::displayName(s, user)},
                                           {"body", text},
                                           {"createdAt", now}}}},
                                        201);
        });
    }

    http::Response publicCertificate(const http::Request& req) {
        const std::string& code = req.param("code");
        const auto cert = _ctx.db.read([&](soci::session& s) -> std::optional<Certificate> {
            if (code.empty() || code.size() > 64) return std::nullopt;
            return CertificateStore(s).byCode(code);
        });
        const auto accept = req.header("accept").value_or("");
        if (accept.find("application/json") != std::string::npos) {
            if (!cert) return http::Response::json({{"valid", false}, {"error", "not_found"}}, 404);
            return http::Response::json({{"valid", true},
                                         {"name", cert->studentName},
                                         {"courseTitle", cert->courseTitle},
                                         {"issuedAt", cert->issuedAt},
                                         {"number", cert->number()}});
        }
        auto r = http::Response::binary(certificatePage(cert), "text/html; charset=utf-8");
        if (!cert) r.status = 404;
        return r;
    }

    http::Response audio(const http::Request& req) {
        const std::string& file = req.param("file");
        constexpr std::string_view ext = ".wav";
        if (!file.ends_with(ext)) throw http::NotFound();
        const std::string id = file.substr(0, file.size() - ext.size());
        if (!isContentId(id)) throw http::NotFound();
        // Only a stored lesson's own script is spoken; nothing from the request is.
        const auto lesson = _ctx.db.read([&](soci::session& s) { return CourseStore(s).lesson(id); });
        if (!lesson || lesson->script.empty()) throw http::NotFound();
        const auto path = lessonWav(_ctx.dataDir / "audio" / "lessons", *lesson);
        if (!path) throw http::HttpError(503, "audio_unavailable");
        std::ifstream in(*path, std::ios::binary);
        if (!in) throw http::HttpError(503, "audio_unavailable");
        std::ostringstream buf;
        buf << in.rdbuf();
        auto response = http::Response::binary(std::move(buf).str(), "audio/wav");
        response.headers.emplace_back("Cache-Control", "public, max-age=86400");
        return response;
    }

private:
    std::string videoUrl(const LessonRow& lesson) const {
        if (!lesson.url.empty()) return lesson.url;
        if (lesson.type == "video" && !lesson.script.empty())
            return _ctx.dictionary.publicUrl() + "/v1/audio/lesson/" + lesson.id + ".wav";
        return "";
    }

    static void requireEnrolledIn(soci::session& s, const std::string& lessonId, UserId user) {
        CourseStore store(s);
        const auto lesson = store.lesson(lessonId);
        if (!lesson) throw http::NotFound();
        if (!store.enrolledAt(lesson->courseId, user)) throw http::HttpError(403, "not_enrolled");
    }

    static http::Json commentList(soci::session& s, const std::string& lessonId) {
        struct Row {
            long long id;
            UserId user;
            std::string body;
            Millis at;
        };
        std::vector<Row> rows;
        Row row{};
        soci::statement st = (s.prepare << "select id, user_id, body, created_at from lesson_comments where "
                                           "lesson_id = :l order by created_at desc, id desc limit :n",
                              soci::use(lessonId), soci::use(kMaxComments), soci::into(row.id), soci::into(row.user),
                              soci::into(row.body), soci::into(row.at));
        st.execute(false);
        while (st.fetch()) rows.push_back(row);
        std::map<UserId, std::string> names;
        http::Json out = http::Json::array();
        for (auto it = rows.rbegin(); it != rows.rend(); ++it) {
            auto name = names.find(it->user);
            if (name == names.end()) name = names.emplace(it->user, classes::displayName(s, it->user)).first;
            out.push_back(
                {{"id", std::to_string(it->id)}, {"name", name->second}, {"body", it->body}, {"createdAt", it->at}});
        }
        return out;
    }

    const Context& _ctx;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    auto r = std::make_shared<Routes>(ctx);
    router.get("/v1/course/catalog", [r](const http::Request& q) { return r->catalog(q); });
    router.post("/v1/course/:id/enroll", [r](const http::Request& q) { return r->enroll(q); });
    router.get("/v1/course/:id", [r](const http::Request& q) { return r->detail(q); });
    router.get("/v1/course/:id/certificate", [r](const http::Request& q) { return r->certificate(q); });
    router.get("/v1/course/lesson/:id", [r](const http::Request& q) { return r->lesson(q); });
    router.get("/v1/course/lesson/:id/comments", [r](const http::Request& q) { return r->comments(q); });
    router.post("/v1/course/lesson/:id/comments", [r](const http::Request& q) { return r->postComment(q); });
    router.get("/v1/audio/lesson/:file", [r](const http::Request& q) { return r->audio(q); });
    router.get("/certificate/:code", [r](const http::Request& q) { return r->publicCertificate(q); });
}

}  // namespace lumo::server::courses
