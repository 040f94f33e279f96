/*
 * Registers the exercise-set and listening-audio GET routes on one shared Routes object. exercises
 * filters the bank by level and skill and reads the learner's last-seen times. For vocab sets it
 * also turns the least recently given saved words into extra exercises. It splits the limit
 * between those and the bank through chooseSet, shuffles, adds audio addresses and records the
 * served ids as seen. listening serves a bank listening exercise's WAV, rendering it on first
 * request.
 */
#include "content/routes.h"

#include <algorithm>
#include <fstream>
#include <limits>
#include <random>
#include <sstream>

#include "content/exercise_sets.h"
#include "content/listening_audio.h"
#include "content/wordbook_exercises.h"
#include "dict/dictionary.h"
#include "http/auth_guard.h"
#include "vocab/vocab_repository.h"

namespace lumo::server::content {

namespace {

constexpr long long kDefaultLimit = 10;
constexpr long long kMaxLimit = 50;
constexpr int kWordbookWords = 200;  // the newest saved words feed a set

std::string queryText(const http::Request& req, const char* name) { return req.query(name).value_or(""); }

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx) {}

    http::Response exercises(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        // A missing limit means 10, values above 50 are clipped to 50, and 0 or negative ones are
        // refused.
        const long long asked = req.queryInt("limit").value_or(kDefaultLimit);
        if (asked < 1) throw http::BadRequest("invalid_limit");
        const auto limit = static_cast<std::size_t>(std::min(asked, kMaxLimit));
        // Empty means every level / every kind.
        const std::string level = queryText(req, "level");
        const std::string skill = queryText(req, "skill");
        if (!level.empty() && !isLevel(level)) throw http::BadRequest("invalid_level");
        if (!skill.empty() && !isKind(skill)) throw http::BadRequest("invalid_skill");

        std::vector<const Exercise*> candidates;
        for (const auto& e : _ctx.exercises.all())
            if ((level.empty() || e.level == level) && (skill.empty() || e.skill == skill)) candidates.push_back(&e);

        // thread_local gives each server thread its own generator, seeded once, with no shared
        // lock.
        thread_local std::mt19937 rng{std::random_device{}()};
        const auto seen = _ctx.db.read([&](soci::session& s) { return lastSeen(s, user); });
        // The learner's own words become vocabulary exercises beside the bank's. Only the words
        // given least recently are worked out: a set takes a few of them.
        std::vector<Exercise> mine;
        if (skill.empty() || skill == "vocab") {
            auto words =
                _ctx.db.read([&](soci::session& s) { return vocab::VocabRepository(s).list(user, kWordbookWords); });
            // A word with id 42 is tracked as "mine-42-meaning" and "mine-42-cloze". The earlier
            // of the two times is used, and a never-given one counts as -1, so a word with any
            // unseen form sorts first.
            const auto when = [&](const vocab::VocabItem& w) {
                const std::string base = "mine-" + std::to_string(w.id);
                Millis at = std::numeric_limits<Millis>::max();
                for (const char* kind : {"-meaning", "-cloze"}) {
                    const auto it = seen.find(base + kind);
                    at = std::min(at, it == seen.end() ? Millis(-1) : it->second);
                }
                return at;
            };
            // Shuffling before the stable sort randomises the order among words with equal times.
            std::shuffle(words.begin(), words.end(), rng);
            std::stable_sort(words.begin(), words.end(), [&](const auto& a, const auto& b) { return when(a) < when(b); });
            // A level filter drops words of other levels, so more are worked out then.
            const std::size_t worked = level.empty() ? limit : limit * 4;
            if (words.size() > worked) words.resize(worked);
            for (auto& e : wordbookExercises(words, _ctx.dictionary, rng))
                if (level.empty() || e.level == level) mine.push_back(std::move(e));
        }
        // These pointers point into mine, which stays alive until the response is built below.
        std::vector<const Exercise*> own;
        for (const auto& e : mine) own.push_back(&e);

        // Up to half a set from the learner's own words, the rest from the bank; either side
        // fills in when the other runs short.
        auto ownChosen = chooseSet(own, seen, (limit + 1) / 2, rng);
        auto chosen = chooseSet(std::move(candidates), seen, limit - ownChosen.size(), rng);
        if (chosen.size() + ownChosen.size() < limit)
            ownChosen = chooseSet(std::move(own), seen, limit - chosen.size(), rng);
        chosen.insert(chosen.end(), ownChosen.begin(), ownChosen.end());
        // Mixes the two sources so the own words are not grouped at the end.
        std::shuffle(chosen.begin(), chosen.end(), rng);

        std::vector<std::string> ids;
        http::Json items = http::Json::array();
        for (const Exercise* e : chosen) {
            ids.push_back(e->id);
            http::Json record = e->record;
            // The record is copied, so the bank's record is never changed; the address is built
            // only from the bank id.
            if (e->skill == "listening") record["audioUrl"] = _ctx.dictionary.publicUrl() + "/v1/audio/listening/" + e->id + ".wav";
            items.push_back(std::move(record));
        }
        const Millis now = _ctx.clock.now();
        // Only the ids actually served are marked, in a write separate from the earlier read.
        _ctx.db.write([&](soci::session& s) { markSeen(s, user, ids, now); });
        return http::Response::json({{"items", std::move(items)}});
    }

    http::Response listening(const http::Request& req) {
        const std::string& file = req.param("file");
        constexpr std::string_view ext = ".wav";
        if (!file.ends_with(ext)) throw http::NotFound();
        // Only the bank's own listening exercises are spoken: nothing from outside becomes a
        // file name or a synthesis.
        const Exercise* e = _ctx.exercises.find(std::string_view(file).substr(0, file.size() - ext.size()));
        if (!e || e->skill != "listening") throw http::NotFound();
        const auto path = listeningWav(_ctx.dataDir / "audio" / "listening", *e);
        // 503 when there is no passage or rendering failed; the next request tries again.
        if (!path) throw http::HttpError(503, "audio_unavailable");
        std::ifstream in(*path, std::ios::binary);
        if (!in) throw http::HttpError(503, "audio_unavailable");
        std::ostringstream buf;
        buf << in.rdbuf();
        auto response = http::Response::binary(std::move(buf).str(), "audio/wav");
        // Clients and caches may keep the audio for one day.
        response.headers.emplace_back("Cache-Control", "public, max-age=86400");
        return response;
    }

private:
    const Context& _ctx;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    // Both handlers share one Routes through the shared_ptr; Routes holds ctx by reference, so ctx
    // must outlive the router.
    auto routes = std::make_shared<Routes>(ctx);
    router.get("/v1/content/exercises", [routes](const http::Request& r) { return routes->exercises(r); });
    router.get("/v1/audio/listening/:file", [routes](const http::Request& r) { return routes->listening(r); });
}

}  // namespace lumo::server::content
