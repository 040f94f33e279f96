// Cost of one scheduling decision, with and without fuzz, and of the
// retrievability used to order due cards.
#include "srs/fsrs.h"

#include <benchmark/benchmark.h>

using namespace lumo::server::srs;

namespace {

// A fixed start time in milliseconds, so every run builds the same card history.
constexpr Millis kT0 = 1'705'311'000'000;

// Three Good reviews, each made when the card falls due, turn a new card into one that already has
// a review history.
Card reviewCard(const Scheduler& s) {
    Card c = s.review(Card{}, Grade::Good, kT0).card;
    c = s.review(c, Grade::Good, c.due).card;
    return s.review(c, Grade::Good, c.due).card;
}

void reviewGood(benchmark::State& state) {
    Params p;
    p.enableFuzz = state.range(0) != 0;
    const Scheduler s(p);
    const Card c = reviewCard(s);
    Millis now = c.due;
    for (auto _ : state) {
        // The same card is reviewed each time, and now moves forward by 1 ms per iteration, so
        // every call sees a slightly different time.
        auto r = s.review(c, Grade::Good, now++);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(reviewGood)->Arg(0)->Arg(1)->ArgName("fuzz");

void reviewNew(benchmark::State& state) {
    const Scheduler s;
    Millis now = kT0;
    for (auto _ : state) {
        auto r = s.review(Card{}, Grade::Easy, now++);
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(reviewNew);

void retrievability(benchmark::State& state) {
    const Scheduler s;
    const Card c = reviewCard(s);
    Millis now = c.due;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.retrievability(c, now));
        // Time advances by one hour per iteration (3,600,000 ms).
        now += 3'600'000;
    }
}
BENCHMARK(retrievability);

}  // namespace

BENCHMARK_MAIN();
