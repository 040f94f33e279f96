/*
 * Serves the spaced-repetition HTTP endpoints: the cards to study now, grading one card, and the
 * learner's daily figures. A single Routes object holds the context and the settings read from the
 * environment, and every router lambda shares it through a shared_ptr. The due list and the
 * figures are read inside readTransaction, so each sees one consistent snapshot. A review loads
 * the card, schedules it with the learner's fitted weights or the defaults, stores it with a
 * conflict check and then logs it, all inside one write callback.
 */
#include "srs/routes.h"

#include "app/context.h"
#include "http/auth_guard.h"
#include "http/json_body.h"
#include "http/json_writer.h"
#include "http/router.h"
#include "srs/card_repository.h"
#include "srs/fsrs.h"
#include "srs/study_day.h"
#include "srs/weights_repository.h"
#include "vocab/vocab_repository.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>

namespace lumo::server::srs {

namespace {

// Used when the request has no limit. Larger requests are clamped to kMaxLimit, and values below 1
// are rejected.
constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 200;

// The day field keeps DayClock's own defaults unless LUMO_TZ_OFFSET overrides them.
struct Settings {
    DayClock day;
    int newPerDay = 20;
};

// Unset or empty variables keep the defaults, and malformed ones throw invalid_argument. Because
// the Routes constructor calls this, a bad value makes registerRoutes throw.
Settings settingsFromEnvironment() {
    Settings s;
    if (const char* tz = std::getenv("LUMO_TZ_OFFSET"); tz && *tz) {
        const auto minutes = parseUtcOffsetMinutes(tz);
        if (!minutes) throw std::invalid_argument("LUMO_TZ_OFFSET must look like +07:00");
        s.day.utcOffsetMinutes = *minutes;
    }
    if (const char* n = std::getenv("LUMO_NEW_CARDS_PER_DAY"); n && *n) {
        const std::string_view text(n);
        int value = -1;
        // from_chars skips no whitespace and takes no '+'. The end-pointer check rejects trailing
        // text, so "20x" fails, and "-3" parses but fails the value check.
        const auto r = std::from_chars(text.data(), text.data() + text.size(), value);
        if (r.ec != std::errc{} || r.ptr != text.data() + text.size() || value < 0)
            throw std::invalid_argument("LUMO_NEW_CARDS_PER_DAY must be a whole number");
        s.newPerDay = value;
    }
    return s;
}

// The id is written as a JSON string. lastReview is written as null when the card has none.
http::Json cardJson(long long id, const Card& c) {
    http::Json j{{"id", std::to_string(id)},
                 {"state", std::string(stateName(c.state))},
                 {"due", c.due},
                 {"stability", c.stability},
                 {"difficulty", c.difficulty},
                 {"interval", c.scheduledDays},
                 {"reps", c.reps},
                 {"lapses", c.lapses}};
    j["lastReview"] = c.lastReview ? http::Json(*c.lastReview) : http::Json(nullptr);
    return j;
}

// Runs fn in one read-only transaction (a consistent view without the write lock).
template <class Fn>
auto readTransaction(const Context& ctx, Fn&& fn) {
    // If fn throws, tr is destroyed without commit, and a soci transaction then rolls back.
    return ctx.db.read([&](soci::session& s) {
        soci::transaction tr(s);
        auto result = fn(s);
        tr.commit();
        return result;
    });
}

ReviewFigures figuresFor(const Context& ctx, const Settings& settings, UserId user) {
    const Millis now = ctx.clock.now();
    const DayClock& day = settings.day;
    const auto today = day.dayOf(now);
    const Millis start = day.startOfDay(today);
    const Millis end = day.startOfDay(today + 1);
    // Gives the same offset that dayOf adds before dividing by a day. With +07:00 and a 4:00
    // rollover it is 25,200,000 − 14,400,000 = 10,800,000 ms.
    const long long shift = static_cast<long long>(day.utcOffsetMinutes) * 60'000 -
                            static_cast<long long>(day.rolloverHour) * 3'600'000;

    return readTransaction(ctx, [&](soci::session& s) {
        CardRepository cards(s);
        // These are the new cards still allowed today, never below 0. With 20 per day and 25
        // already introduced, the quota is 0.
        const long long quota = std::max<long long>(0, settings.newPerDay - cards.countIntroducedSince(user, start));
        ReviewFigures f;
        // Counts cards scheduled before tomorrow's start, plus the new cards actually available up
        // to the quota. A quota of 5 with 12 new cards adds 5.
        f.dueToday = cards.countScheduledBefore(user, end) + std::min(quota, cards.countNew(user));
        const auto days = cards.reviewDays(user, shift);
        f.streak = streakDays(std::vector<std::int64_t>(days.begin(), days.end()), today);
        f.reviewedToday = cards.countReviewsSince(user, start);
        f.totalCards = cards.countAll(user);
        return f;
    });
}

class Routes {
public:
    // The environment is read once, so changing it later has no effect on these handlers.
    explicit Routes(const Context& ctx) : _ctx(ctx), _settings(settingsFromEnvironment()) {}

    http::Response due(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const long long asked = req.queryInt("limit").value_or(kDefaultLimit);
        // A limit of 0 or less is a 400. A limit of 500 becomes 200.
        if (asked < 1) throw http::BadRequest("invalid_limit");
        const int limit = static_cast<int>(std::min<long long>(asked, kMaxLimit));
        const Millis now = _ctx.clock.now();
        const Millis dayStart = _settings.day.startOfDay(_settings.day.dayOf(now));

        const auto items = readTransaction(_ctx, [&](soci::session& s) {
            CardRepository cards(s);
            auto ids = cards.dueIds(user, now, limit);
            // Due cards take precedence, and new cards only fill the space left. For example, with
            // limit 50, 45 due cards, 20 new per day and 18 introduced, the room is min(2, 5) = 2.
            if (static_cast<int>(ids.size()) < limit) {
                const long long quota = _settings.newPerDay - cards.countIntroducedSince(user, dayStart);
                const long long room = std::min<long long>(quota, limit - static_cast<long long>(ids.size()));
                // The quota can go negative when more cards than allowed were introduced today, so
                // room is clamped to 0.
                for (long long id : cards.newIds(user, static_cast<int>(std::max<long long>(room, 0))))
                    ids.push_back(id);
            }
            return vocab::VocabRepository(s).findMany(user, ids);
        });
        http::JsonWriter out(64 + items.size() * 360);
        out.beginObject().key("cards").beginArray();
        for (const auto& item : items) {
            // Each entry pairs the card id, as a string, with the vocab object that writeJson
            // writes.
            out.beginObject().key("id").string(std::to_string(item.id)).key("vocab");
            vocab::writeJson(out, item);
            out.endObject();
        }
        out.endArray().endObject();
        return http::Response::rawJson(std::move(out).take());
    }

    http::Response review(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const long long id = req.paramId("id");
        const http::JsonBody body(req);
        const auto grade = gradeFromName(body.requiredString("grade"));
        if (!grade) throw http::BadRequest("invalid_grade");
        const Millis now = _ctx.clock.now();

        const auto [cardId, card] = _ctx.db.write([&](soci::session& s) {
            CardRepository cards(s, _ctx.db);
            const auto stored = cards.find(user, id);
            // Another learner's card is not found either, because find is keyed by user.
            if (!stored) throw http::NotFound();
            // The learner's own weights once fitted, else the defaults.
            const Scheduler scheduler(paramsFor(WeightsRepository(s).find(user)));
            const auto result = scheduler.review(stored->card, *grade, now);
            // Another review of the same card got in first: let the client retry on fresh state.
            if (!cards.update(user, *stored, result.card)) throw http::HttpError(409, "conflict");
            // The log is written only after a successful update, so a review rejected with 409
            // leaves no log row.
            cards.log(user, stored->id, result.log);
            return std::pair{stored->id, result.card};
        });
        return http::Response::json(cardJson(cardId, card));
    }

    http::Response stats(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        // The figures and the weights come from two separate reads, so they are not guaranteed to
        // share one snapshot.
        const auto f = figuresFor(_ctx, _settings, user);
        const auto fitted = _ctx.db.read([&](soci::session& s) { return WeightsRepository(s).find(user); });
        http::Json out{{"dueToday", f.dueToday},
                       {"streak", f.streak},
                       {"reviewedToday", f.reviewedToday},
                       {"totalCards", f.totalCards},
                       {"personalised", fitted.has_value()},
                       {"reviewsUsed", fitted ? fitted->reviewsUsed : 0}};
        if (fitted) out["fittedAt"] = fitted->fittedAt;
        return http::Response::json(std::move(out));
    }

private:
    const Context& _ctx;
    Settings _settings;
};

}  // namespace

// This reads the environment on every call and throws invalid_argument on the same malformed
// values that settingsFromEnvironment rejects.
ReviewFigures reviewFigures(const Context& ctx, UserId user) {
    return figuresFor(ctx, settingsFromEnvironment(), user);
}

void registerRoutes(http::Router& router, const Context& ctx) {
    // The lambdas keep Routes alive for as long as the router holds them. Routes keeps only a
    // reference to ctx, so ctx must outlive the router.
    auto routes = std::make_shared<Routes>(ctx);
    router.get("/v1/srs/due", [routes](const http::Request& r) { return routes->due(r); });
    router.get("/v1/srs/stats", [routes](const http::Request& r) { return routes->stats(r); });
    router.post("/v1/srs/:id/review", [routes](const http::Request& r) { return routes->review(r); });
}

}  // namespace lumo::server::srs
