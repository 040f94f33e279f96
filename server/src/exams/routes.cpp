/*
 * HTTP handlers for practice exams: listing the published papers of one type, starting a timed
 * attempt, submitting and grading its answers, and serving the listening recordings.
 * registerRoutes builds one writing grader and shares it through a single Routes object that every
 * route lambda holds. The grader is an estimate from grammar issues and word levels, wrapped by a
 * language-model grader when a chat model is configured. start stores an attempt with its deadline
 * and returns publicPaper with addresses under /v1/audio/exams/, which audio resolves back through
 * parsePartAudioName. submit reads the attempt, grades outside any transaction, then stores the
 * result in one write.
 */
#include "exams/routes.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "ai/chat_model.h"
#include "dict/dictionary.h"
#include "exams/attempts.h"
#include "exams/grading.h"
#include "exams/listening_audio.h"
#include "exams/paper.h"
#include "grammar/grammar.h"
#include "http/auth_guard.h"
#include "http/json_body.h"

namespace lumo::server::exams {

namespace {

using nlohmann::json;

class Routes {
public:
    // Keeps a reference to ctx, which must outlive every registered route.
    Routes(const Context& ctx, std::shared_ptr<const WritingGrader> writing) : _ctx(ctx), _writing(std::move(writing)) {}

    http::Response list(const http::Request& req) {
        http::requireUser(req, _ctx);
        // A missing type becomes "", which isType refuses, so the query parameter is effectively
        // required.
        const std::string type = req.query("type").value_or("");
        if (!isType(type)) throw http::BadRequest("invalid_type");
        json papers = json::array();
        for (const Paper& p : _ctx.papers.all()) {
            // Unpublished papers are hidden, so "published" is always true in the items.
            if (p.type != type || !p.published) continue;
            json item = {{"id", p.id}, {"title", p.title}, {"timeLimitMin", p.timeLimitMin}, {"published", true}};
            if (!p.targetLevel.empty()) item["targetLevel"] = p.targetLevel;
            papers.push_back(std::move(item));
        }
        return http::Response::json({{"papers", std::move(papers)}});
    }

    http::Response start(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const Paper* paper = _ctx.papers.find(req.param("id"));
        // An unknown id and an unpublished paper both answer 404.
        if (!paper || !paper->published) throw http::NotFound();
        const Millis now = _ctx.clock.now();
        // The deadline is in milliseconds: a 45-minute paper gives now + 2,700,000.
        const Millis deadline = now + Millis(paper->timeLimitMin) * 60'000;
        const long long id =
            _ctx.db.write([&](soci::session& s) { return AttemptRepository(s).start(user, paper->id, now, deadline); });
        const std::string base = _ctx.dictionary.publicUrl();
        json body = {{"paper", publicPaper(*paper,
                                           [&](std::size_t si, std::size_t pi) {
                                               // Yields e.g. base +
                                               // "/v1/audio/exams/toeic-01-s0p1.wav", the form the
                                               // audio route parses back. The digest is not part of
                                               // the address.
                                               return base + "/v1/audio/exams/" + partAudioName(*paper, si, pi) + ".wav";
                                           })},
                     {"attemptId", std::to_string(id)}};
        return http::Response::json(std::move(body));
    }

    http::Response submit(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const long long id = req.paramId("id");
        const http::JsonBody body(req);
        // "answers" must be a JSON object; its contents are checked by the grading.
        if (!body.has("answers") || !body.raw().at("answers").is_object()) throw http::BadRequest("invalid_answers");
        const json& answers = body.raw().at("answers");

        // On time or late is decided by when the answers arrived, not by when their marking ended
        // (a language model may take a while per essay).
        const Millis now = _ctx.clock.now();
        // The attempt is looked up by both user and id, and no match gives 404.
        const auto attempt = _ctx.db.read([&](soci::session& s) { return AttemptRepository(s).find(user, id); });
        if (!attempt) throw http::NotFound();
        if (attempt->submittedAt) throw http::HttpError(409, "already_submitted");
        const Paper* paper = _ctx.papers.find(attempt->paperId);
        // 410 when the attempt's paper is no longer among the loaded papers.
        if (!paper) throw http::HttpError(410, "paper_withdrawn");

        // Graded outside the transaction: an essay estimate may take a while.
        const Grading grading = gradeAttempt(*paper, answers, *_writing);
        // Late means more than kSubmitGrace past the stored deadline, measured at the arrival time
        // taken above.
        const bool late = now > attempt->deadlineAt + kSubmitGrace;
        const std::string scores = grading.scores.dump();
        const bool stored = _ctx.db.write(
            [&](soci::session& s) { return AttemptRepository(s).submit(user, id, now, late, scores, grading.questions); });
        // A false result from the write is answered the same way as an earlier submission.
        if (!stored) throw http::HttpError(409, "already_submitted");
        // A late submission is still stored with its scores, but the client gets 409 time_up
        // instead of the scores.
        if (late) throw http::HttpError(409, "time_up");
        // The scores keep the test's own order (listening before reading, the total last).
        nlohmann::ordered_json out;
        out["scores"] = grading.scores;
        out["attemptId"] = std::to_string(id);
        return http::Response::binary(out.dump(), "application/json; charset=utf-8");
    }

    http::Response audio(const http::Request& req) {
        const std::string& file = req.param("file");
        constexpr std::string_view ext = ".wav";
        // Any name that does not end in ".wav" is answered with 404.
        if (!file.ends_with(ext)) throw http::NotFound();
        const std::string_view name = std::string_view(file).substr(0, file.size() - ext.size());
        // Only a part of a published paper is spoken: nothing from outside becomes a file name.
        const Paper* paper = nullptr;
        std::optional<PartRef> ref;
        for (const Paper& p : _ctx.papers.all())
            if (p.published && name.starts_with(p.id + "-s") && (ref = parsePartAudioName(p, name))) {
                paper = &p;
                break;
            }
        if (!paper) throw http::NotFound();
        const auto path = partAudioWav(_ctx.dataDir / "audio" / "exams", *paper, ref->section, ref->part);
        // 503 when the part cannot be rendered or its file cannot be read.
        if (!path) throw http::HttpError(503, "audio_unavailable");
        std::ifstream in(*path, std::ios::binary);
        if (!in) throw http::HttpError(503, "audio_unavailable");
        std::ostringstream buf;
        buf << in.rdbuf();
        auto response = http::Response::binary(std::move(buf).str(), "audio/wav");
        // Lets clients and caches keep the recording for one day.
        response.headers.emplace_back("Cache-Control", "public, max-age=86400");
        return response;
    }

private:
    const Context& _ctx;
    std::shared_ptr<const WritingGrader> _writing;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    auto levels = std::make_shared<const WordLevels>(ctx.dictionary.lexicon(), &ctx.dictionary.morphology());
    // Style remarks are suggestions, not mistakes: they do not lower an estimate.
    const grammar::GrammarChecker& checker = ctx.grammar;
    // checker is captured by reference, so ctx.grammar must outlive the routes. levels is shared
    // with the grader.
    std::shared_ptr<const WritingGrader> writing = std::make_shared<EstimatedWritingGrader>(
        [&checker](std::string_view text) {
            const auto issues = checker.check(text);
            return static_cast<std::size_t>(
                std::count_if(issues.begin(), issues.end(), [](const grammar::Issue& i) { return i.type != "style"; }));
        },
        levels);
    // With a configured chat model, the model grader is given the estimated grader as its second
    // argument; otherwise the estimate alone marks essays.
    if (ctx.chatModel.configured()) {
        const ai::ChatModel& model = ctx.chatModel;
        writing = std::make_shared<ModelWritingGrader>(
            [&model](const std::string& system, const std::string& user) {
                return model.complete({{"system", system}, {"user", user}}, true);
            },
            writing);
    }
    // One Routes object is shared by all four lambdas through copies of the shared_ptr.
    auto routes = std::make_shared<Routes>(ctx, std::move(writing));
    router.get("/v1/exams", [routes](const http::Request& r) { return routes->list(r); });
    router.post("/v1/exams/:id/start", [routes](const http::Request& r) { return routes->start(r); });
    // Essays may be marked by the language model.
    router.post("/v1/exams/attempt/:id/submit", [routes](const http::Request& r) { return routes->submit(r); },
                http::Lane::remote);
    // Unlike the other three routes, audio requires no signed-in user.
    router.get("/v1/audio/exams/:file", [routes](const http::Request& r) { return routes->audio(r); });
}

}  // namespace lumo::server::exams
