/*
 * Generates synthetic review logs for testing the FSRS weight fit. Each card keeps two copies: one
 * scheduled by the default weights, which decides when it is shown, and one reviewed with the true
 * weights, which models the learner's memory and decides whether recall succeeds. A single seeded
 * generator drives every draw, so the same seed and options reproduce the same log. drawWeights
 * perturbs the default weights to give varied true learners.
 */
#include "support/review_simulation.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lumo::server::test {

using namespace srs;

namespace {
constexpr Millis kDay = 86'400'000;

Grade drawGrade(std::mt19937_64& rng, bool first, bool recalled) {
    std::uniform_real_distribution<double> u(0, 1);
    const double x = u(rng);
    // First review: Again 20%, Hard 15%, Good 55%, Easy 10%.
    if (first) return x < 0.2 ? Grade::Again : x < 0.35 ? Grade::Hard : x < 0.9 ? Grade::Good : Grade::Easy;
    // A failed recall is always graded Again; a success is Hard 15%, Good 75% or Easy 10%.
    if (!recalled) return Grade::Again;
    return x < 0.15 ? Grade::Hard : x < 0.9 ? Grade::Good : Grade::Easy;
}
}  // namespace

std::vector<LoggedReview> simulateLearner(const Weights& truth, const SimulationOptions& options) {
    std::mt19937_64 rng(options.seed);
    std::uniform_real_distribution<double> u(0, 1);
    Params appParams;  // the app schedules with the defaults
    Params trueParams;
    trueParams.w = truth;
    const Scheduler app(appParams);
    const Scheduler memory(trueParams);
    // With r = (1 + factor*t/S)^decay, elapsed time t equal to stability S gives
    // (0.9^(1/decay))^decay = 0.9, so stability is the number of days at which recall falls to
    // 90%.
    const double decay = -truth[20];
    const double factor = std::pow(0.9, 1 / decay) - 1;

    struct Item {
        Card scheduled;  // what the app knows
        Card actual;     // the learner's true memory
    };
    std::vector<Item> items;
    std::vector<LoggedReview> log;
    for (int day = 0; day < options.days; ++day) {
        const Millis dayStart = options.start + day * kDay;
        for (int i = 0; i < options.newPerDay && static_cast<int>(items.size()) < options.maxCards; ++i)
            items.push_back({Card{State::New, dayStart}, Card{State::New, dayStart}});
        // Everything due today, in time order; learning steps bring cards back the same day.
        for (int guard = 0; guard < 10000; ++guard) {
            Item* next = nullptr;
            for (auto& it : items)
                if (it.scheduled.due < dayStart + kDay && (!next || it.scheduled.due < next->scheduled.due)) next = &it;
            if (!next) break;
            // Cards left overdue from earlier days are reviewed at the start of the day, not at
            // their old due time.
            const Millis now = std::max(next->scheduled.due, dayStart);
            const bool first = next->actual.state == State::New;
            bool recalled = true;
            if (!first) {
                // Elapsed time counts whole UTC days since the last review of the true memory,
                // clamped at zero.
                const auto days = std::max<std::int64_t>(0, detail::utcDaysBetween(*next->actual.lastReview, now));
                const double r = std::pow(1 + factor * static_cast<double>(days) / next->actual.stability, decay);
                recalled = u(rng) < r;
            }
            const Grade g = drawGrade(rng, first, recalled);
            // The id is the card's 1-based position in items. It stays stable because cards are
            // only ever appended, and only before the day's review loop, so the pointer is still
            // valid here.
            const auto id = static_cast<std::int64_t>(next - items.data()) + 1;
            log.push_back({id, now, g});
            // Both copies get the same grade and time, so the app's schedule and the learner's
            // memory only diverge through their weights.
            next->scheduled = app.review(next->scheduled, g, now).card;
            next->actual = memory.review(next->actual, g, now).card;
        }
    }
    return log;
}

Weights drawWeights(std::uint64_t seed, double spread) {
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> u(1 - spread, 1 + spread);
    Weights w = kDefaultWeights;
    const auto& bounds = weightBounds();
    // Each weight is scaled by its own draw, then clamped into weightBounds(), so a large spread
    // cannot leave the allowed range.
    for (std::size_t i = 0; i < w.size(); ++i) w[i] = std::clamp(w[i] * u(rng), bounds[i].first, bounds[i].second);
    return w;
}

}  // namespace lumo::server::test
