/*
 * Fits the 21 weights of the scheduler's memory model to one learner's review log and scores any
 * weights on that log. historiesFrom turns log rows into per-card sequences of (days since the
 * previous review, grade) with their times. Model replays each sequence and predicts recall before
 * every review after the first. logLoss and binnedRmse score those predictions, and Objective
 * makes the same replay a differentiable cost. fitWeights minimises that cost with ceres L-BFGS,
 * blends the result towards the defaults by log size, and keeps it only if it beats the defaults.
 */
#include "srs/fit.h"

#include <ceres/ceres.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>

namespace lumo::server::srs {

namespace {

constexpr double kMinStability = 0.001;
constexpr double kMaxStability = 36500;
constexpr double kEpsilon = 1e-7;  // keeps log() of a prediction finite

template <class T>
T tmax(const T& a, const T& b) {
    return a < b ? b : a;
}
template <class T>
T tmin(const T& a, const T& b) {
    return b < a ? b : a;
}
template <class T>
T tclamp(const T& v, double lo, double hi) {
    return tmin(tmax(v, T(lo)), T(hi));
}

// The scheduler's memory model written once for doubles and for ceres::Jet (derivatives).
// It follows Scheduler::nextMemory step for step, without the 8-digit rounding the scheduler
// keeps for compatibility (rounding has no derivative).
template <class T>
struct Model {
    const T* w;
    T decay, factor;

    // factor makes recall(s, s) exactly 0.9. E.g. w[20] = 0.5 gives decay = −0.5 and factor =
    // 0.9^−2 − 1 ≈ 0.2346, and (1.2346)^−0.5 = 0.9.
    explicit Model(const T* weights) : w(weights) {
        using std::exp;
        using std::log;
        decay = -w[20];
        factor = exp(log(T(0.9)) / decay) - T(1);
    }

    // Recall is 1 at 0 days and 0.9 when days equals stability s. It keeps falling as days grow,
    // since decay is negative within w[20]'s bounds.
    T recall(double days, const T& s) const {
        using std::pow;
        return pow(T(1) + factor * T(days) / s, decay);
    }
    // Grade 1 gives exactly w[4], since exp(0) = 1. Higher grades subtract more, because w[5] is
    // positive within its bounds.
    T initDifficulty(int g) const {
        using std::exp;
        return w[4] - exp(T(g - 1) * w[5]) + T(1);
    }
    void first(int g, T& d, T& s) const {
        d = tclamp(initDifficulty(g), 1, 10);
        s = tmax(w[g - 1], T(0.1));
    }
    void next(int t, int g, const T& r, T& d, T& s) const {
        using std::exp;
        using std::pow;
        T newS;
        // t == 0 is a same-day review, where stability is scaled by a grade-driven factor. For
        // grade 2 or more that factor is held at 1 or above, so stability cannot drop.
        if (t == 0) {
            const T sinc = pow(s, -w[19]) * exp(w[17] * (T(g - 3) + w[18]));
            const T masked = g >= 2 ? tmax(sinc, T(1)) : sinc;
            newS = tclamp(s * masked, kMinStability, kMaxStability);
        } else if (g == 1) {
            const T afterFail = tclamp(w[11] * pow(d, -w[12]) * (pow(s + T(1), w[13]) - T(1)) * exp((T(1) - r) * w[14]),
                                       kMinStability, kMaxStability);
            const T floorS = s / exp(w[17] * w[18]);
            newS = tmin(tmax(floorS, T(kMinStability)), afterFail);
        } else {
            // Successful review: grade 2 scales the growth by w[15], grade 4 by w[16] and grade 3
            // by neither. A lower retrievability r gives a larger increase.
            const T hardPenalty = g == 2 ? w[15] : T(1);
            const T easyBonus = g == 4 ? w[16] : T(1);
            newS = tclamp(s * (T(1) + exp(w[8]) * (T(11) - d) * pow(s, -w[9]) * (exp((T(1) - r) * w[10]) - T(1)) *
                                          hardPenalty * easyBonus),
                          kMinStability, kMaxStability);
        }
        // Difficulty moves by −w[6]·(g − 3), so grade 3 leaves it alone and grade 1 raises it by
        // 2·w[6]. The (10 − d)/9 factor shrinks the step near 10, and w[7] then pulls the result
        // towards initDifficulty(4).
        const T deltaD = -w[6] * T(g - 3);
        const T nextD = d + deltaD * (T(10) - d) / T(9);
        d = tclamp(w[7] * initDifficulty(4) + (T(1) - w[7]) * nextD, 1, 10);
        s = newS;
    }

    // Calls visit(predicted recall, recalled) for every predicted review made at or after `from`.
    template <class Visit>
    void run(const std::vector<CardHistory>& histories, Visit&& visit, Millis from = INT64_MIN) const {
        for (const auto& h : histories) {
            if (h.reviews.empty()) continue;
            T d, s;
            first(h.reviews[0].second, d, s);
            for (std::size_t i = 1; i < h.reviews.size(); ++i) {
                const auto [t, g] = h.reviews[i];
                const T r = recall(t, s);
                // Same-day reviews (t == 0) update the state but are not scored. With `from` set,
                // a review is scored only when its time is known and at or after `from`.
                if (t > 0 && (from == INT64_MIN || (i < h.times.size() && h.times[i] >= from))) visit(r, g > 1);
                next(t, g, r, d, s);
            }
        }
    }
};

// Unbounded parameters u map into the bounds through a logistic curve, so the optimiser never
// leaves them; a small pull towards the defaults keeps weights the log says little about.
struct Objective {
    const std::vector<CardHistory>* histories;
    double count;
    double pull;

    template <class T>
    bool operator()(const T* u, T* cost) const {
        using std::exp;
        using std::log;
        // A logistic maps each u[i] into (lo, hi), the inverse of toUnbounded, so the solver can
        // move u freely without any weight leaving its bounds.
        const auto& bounds = weightBounds();
        T w[21];
        for (int i = 0; i < 21; ++i) {
            const auto [lo, hi] = bounds[i];
            w[i] = T(lo) + T(hi - lo) / (T(1) + exp(-u[i]));
        }
        const Model<T> model(w);
        T sum(0);
        model.run(*histories, [&](const T& r, bool recalled) {
            const T p = tclamp(r, kEpsilon, 1 - kEpsilon);
            sum -= recalled ? log(p) : log(T(1) - p);
        });
        T penalty(0);
        for (int i = 0; i < 21; ++i) {
            const auto [lo, hi] = bounds[i];
            const T z = (w[i] - T(kDefaultWeights[i])) / T(hi - lo);
            penalty += z * z;
        }
        // Mean negative log-likelihood plus the pull. count is predictedReviews, exactly the
        // reviews run visits when no `from` is given.
        cost[0] = sum / T(count) + T(pull) * penalty;
        return true;
    }
};

double toUnbounded(double w, std::pair<double, double> b) {
    const double span = b.second - b.first;
    // The clamp keeps a default lying on a bound finite: x = 1e-4 gives log(1e-4 / 0.9999) ≈ −9.21
    // instead of −infinity.
    const double x = std::clamp((w - b.first) / span, 1e-4, 1 - 1e-4);
    return std::log(x / (1 - x));
}

}  // namespace

const std::array<std::pair<double, double>, 21>& weightBounds() {
    static const std::array<std::pair<double, double>, 21> bounds{{
        {0.001, 100}, {0.001, 100}, {0.001, 100}, {0.001, 100},  // initial stability per grade
        {1, 10},      {0.001, 4},   {0.001, 4},   {0.001, 0.75},  // difficulty
        {0, 4.5},     {0, 0.8},     {0.001, 3.5},                 // stability after recall
        {0.001, 5},   {0.001, 0.25}, {0.001, 0.9}, {0, 4},        // stability after a lapse
        {0, 1},       {1, 6},                                     // hard penalty, easy bonus
        {0, 2},       {0, 2},       {0, 0.8},                     // same-day reviews
        {0.1, 0.8},                                               // decay of the forgetting curve
    }};
    return bounds;
}

std::vector<CardHistory> historiesFrom(std::vector<LoggedReview> log) {
    // Sorting by card, then by time, groups each card's reviews in order; stable_sort keeps rows
    // with equal times in their input order.
    std::stable_sort(log.begin(), log.end(), [](const LoggedReview& a, const LoggedReview& b) {
        return a.card != b.card ? a.card < b.card : a.at < b.at;
    });
    std::vector<CardHistory> out;
    for (std::size_t i = 0; i < log.size(); ++i) {
        if (i == 0 || log[i].card != log[i - 1].card) out.emplace_back();
        int days = 0;
        // A card's first review keeps days = 0; later ones use whole UTC days since that card's
        // previous review, clamped at 0.
        if (!out.back().reviews.empty())
            days = static_cast<int>(std::max<std::int64_t>(0, detail::utcDaysBetween(log[i - 1].at, log[i].at)));
        out.back().reviews.emplace_back(days, static_cast<int>(log[i].grade));
        out.back().times.push_back(log[i].at);
    }
    return out;
}

std::size_t predictedReviews(const std::vector<CardHistory>& histories) {
    std::size_t n = 0;
    for (const auto& h : histories)
        for (std::size_t i = 1; i < h.reviews.size(); ++i)
            if (h.reviews[i].first > 0) ++n;
    return n;
}

std::vector<double> predictedRecall(const Weights& w, const std::vector<CardHistory>& histories) {
    std::vector<double> out;
    Model<double>(w.data()).run(histories, [&](double r, bool) { out.push_back(r); });
    return out;
}

double logLoss(const Weights& w, const std::vector<CardHistory>& histories, Millis scoredFrom) {
    double sum = 0;
    std::size_t n = 0;
    Model<double>(w.data()).run(
        histories,
        [&](double r, bool recalled) {
            const double p = std::clamp(r, kEpsilon, 1 - kEpsilon);
            sum -= recalled ? std::log(p) : std::log(1 - p);
            ++n;
        },
        scoredFrom);
    return n ? sum / static_cast<double>(n) : std::numeric_limits<double>::quiet_NaN();
}

double binnedRmse(const Weights& w, const std::vector<CardHistory>& histories, Millis scoredFrom) {
    constexpr int kBins = 20;
    std::array<double, kBins> predicted{}, observed{}, count{};
    std::size_t n = 0;
    Model<double>(w.data()).run(
        histories,
        [&](double r, bool recalled) {
            // Recall is split into 20 bins; r = 1 would index 20, so it goes into the top bin.
            const int bin = std::min(kBins - 1, static_cast<int>(r * kBins));
            predicted[bin] += r;
            observed[bin] += recalled ? 1 : 0;
            count[bin] += 1;
            ++n;
        },
        scoredFrom);
    if (!n) return std::numeric_limits<double>::quiet_NaN();
    double sum = 0;
    for (int b = 0; b < kBins; ++b) {
        if (!count[b]) continue;
        // Each bin adds count × (mean predicted − share recalled)². E.g. 10 reviews predicted 0.9
        // on average with 7 recalled add 10 × 0.2² = 0.4.
        const double diff = (predicted[b] - observed[b]) / count[b];
        sum += diff * diff * count[b];
    }
    return std::sqrt(sum / static_cast<double>(n));
}

FitResult fitWeights(const std::vector<CardHistory>& histories, const FitOptions& options) {
    FitResult result;
    result.reviewsUsed = predictedReviews(histories);
    result.lossBefore = logLoss(kDefaultWeights, histories);
    result.lossAfter = result.lossBefore;
    // Too small a log: the defaults stay, weights is left unset and fitted false, and lossAfter
    // equals lossBefore.
    if (result.reviewsUsed < options.minReviews) return result;

    const auto& bounds = weightBounds();
    std::array<double, 21> u{};
    for (int i = 0; i < 21; ++i) u[i] = toUnbounded(kDefaultWeights[i], bounds[i]);

    // In ceres, AutoDiffFirstOrderFunction owns the functor and GradientProblem owns the function,
    // so neither is deleted here. histories must outlive Solve.
    auto* objective = new Objective{&histories, static_cast<double>(result.reviewsUsed), 1e-3};
    ceres::GradientProblem problem(new ceres::AutoDiffFirstOrderFunction<Objective, 21>(objective));
    ceres::GradientProblemSolver::Options solverOptions;
    solverOptions.line_search_direction_type = ceres::LBFGS;
    solverOptions.max_num_iterations = options.maxIterations;
    solverOptions.function_tolerance = 1e-9;
    solverOptions.gradient_tolerance = 1e-8;
    solverOptions.logging_type = ceres::SILENT;
    ceres::GradientProblemSolver::Summary summary;
    ceres::Solve(solverOptions, problem, u.data(), &summary);

    Weights fitted;
    for (int i = 0; i < 21; ++i) {
        const auto [lo, hi] = bounds[i];
        fitted[i] = lo + (hi - lo) / (1 + std::exp(-u[i]));
    }
    // Between the two thresholds the log is trusted in proportion to its size.
    const double share =
        std::min(1.0, static_cast<double>(result.reviewsUsed - options.minReviews) /
                          static_cast<double>(std::max<std::size_t>(1, options.fullReviews - options.minReviews)));
    // Example: minReviews 400, fullReviews 1000 and 700 reviews give share = 300/600 = 0.5, so
    // each weight lands halfway between fit and default. At 1000 or more reviews, the fit is used
    // alone.
    for (int i = 0; i < 21; ++i) fitted[i] = share * fitted[i] + (1 - share) * kDefaultWeights[i];

    // Scored on the same log the fit was made on, with every predicted review counted. The negated
    // comparison below also rejects a NaN loss.
    const double loss = logLoss(fitted, histories);
    if (!(loss < result.lossBefore)) return result;  // never worse than the defaults on the learner's own log
    result.weights = fitted;
    result.fitted = true;
    result.lossAfter = loss;
    return result;
}

}  // namespace lumo::server::srs
