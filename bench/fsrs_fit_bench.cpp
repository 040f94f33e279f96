// The per-learner weight fit: its time on a log of 10,000 reviews, and (with --evaluate) how
// much better fitted weights predict synthetic learners' held-out reviews than the defaults.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "srs/fit.h"
#include "support/review_simulation.h"

using namespace lumo::server;
using namespace lumo::server::srs;

namespace {

// Simulates one learner from weights drawn from the seed and cuts the log to at most `reviews`
// entries. If the simulation yields fewer reviews, the shorter log is returned as it is.
std::vector<LoggedReview> logOfAbout(std::size_t reviews, std::uint64_t seed) {
    test::SimulationOptions sim;
    sim.seed = seed;
    sim.newPerDay = 15;
    sim.maxCards = 3000;
    auto log = test::simulateLearner(test::drawWeights(seed, 0.3), sim);
    if (log.size() > reviews) log.resize(reviews);
    return log;
}

void BM_Fit10kReviews(benchmark::State& state) {
    // The histories are built once outside the timed loop, so only fitWeights is measured.
    const auto histories = historiesFrom(logOfAbout(10'000, 3));
    for (auto _ : state) {
        auto result = fitWeights(histories);
        benchmark::DoNotOptimize(result);
    }
    // Reports how many reviews in the histories the fit has to predict, which shows how much work
    // each fit did.
    state.counters["predicted"] = static_cast<double>(predictedReviews(histories));
}
BENCHMARK(BM_Fit10kReviews)->Unit(benchmark::kMillisecond)->Iterations(3);

// Synthetic learners: fit on the first 70 % of each log (by time), score the last 30 %.
int evaluate(int learners) {
    double lossDefault = 0, lossFitted = 0, lossTrue = 0, rmseDefault = 0, rmseFitted = 0, weightError = 0,
           weightErrorDefault = 0;
    int better = 0, counted = 0;
    std::printf("| learner | reviews | held-out | log loss default | fitted | true | RMSE(bins) default | fitted |\n");
    std::printf("|---|---|---|---|---|---|---|---|\n");
    for (int i = 0; i < learners; ++i) {
        const auto truth = test::drawWeights(1000 + i, 0.3);
        test::SimulationOptions sim;
        sim.seed = 2000 + i;
        // The learners differ in pace and deck size: i % 11 gives a newPerDay from 5 to 15, and i
        // % 7 gives a maxCards from 400 to 1300. For example, learner i = 8 gets 13 new cards a
        // day and 550 cards.
        sim.newPerDay = 5 + i % 11;
        sim.maxCards = 400 + 150 * (i % 7);
        const auto log = test::simulateLearner(truth, sim);
        // The split time is taken from the review at 70 % of the log by index: a 1000-review log
        // splits at entry 700. Training keeps only the reviews strictly before that time.
        const Millis split = log[log.size() * 7 / 10].at;
        std::vector<LoggedReview> train;
        for (const auto& r : log)
            if (r.at < split) train.push_back(r);
        const auto all = historiesFrom(log);
        const auto fit = fitWeights(historiesFrom(train));
        // Every score takes the full histories and the split time. They differ only in the weights
        // used: the defaults, the fitted weights, and the true weights that generated the log,
        // which give a figure to compare against.
        const double ld = logLoss(kDefaultWeights, all, split), lf = logLoss(fit.weights, all, split);
        const double lt = logLoss(truth, all, split);
        const double rd = binnedRmse(kDefaultWeights, all, split), rf = binnedRmse(fit.weights, all, split);
        // The held-out count is the difference between the reviews predicted on the full histories
        // and on the training histories.
        std::size_t heldOut = predictedReviews(all) - predictedReviews(historiesFrom(train));
        std::printf("| %d | %zu | %zu | %.4f | %.4f | %.4f | %.4f | %.4f |\n", i + 1, log.size(), heldOut, ld, lf, lt,
                    rd, rf);
        lossDefault += ld;
        lossFitted += lf;
        lossTrue += lt;
        rmseDefault += rd;
        rmseFitted += rf;
        // The comparison gives a bool that adds 1 whenever the fitted weights beat the defaults on
        // log loss.
        better += lf < ld;
        // Relative distance to the true weights, averaged over the 21 weights.
        double e = 0, e0 = 0;
        const auto& bounds = weightBounds();
        for (int k = 0; k < 21; ++k) {
            // Dividing by each weight's bound range makes weights of very different scales
            // comparable. A weight bounded to [0.1, 100] that is off by 5 adds about 0.05.
            const double span = bounds[k].second - bounds[k].first;
            e += std::abs(fit.weights[k] - truth[k]) / span;
            e0 += std::abs(kDefaultWeights[k] - truth[k]) / span;
        }
        weightError += e / 21;
        weightErrorDefault += e0 / 21;
        ++counted;
    }
    const double n = counted;
    std::printf("\nmean over %d learners: log loss default %.4f, fitted %.4f, true %.4f; "
                "RMSE(bins) default %.4f, fitted %.4f; fitted better on %d of %d; "
                "distance to the true weights (share of each bound's range) default %.4f, fitted %.4f\n",
                counted, lossDefault / n, lossFitted / n, lossTrue / n, rmseDefault / n, rmseFitted / n, better,
                counted, weightErrorDefault / n, weightError / n);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--evaluate") == 0) return evaluate(i + 1 < argc ? std::atoi(argv[i + 1]) : 20);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
