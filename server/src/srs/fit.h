#pragma once
// Fitting FSRS-6's 21 weights to one learner's own review log: the model's predicted recall
// for every review, the log loss over the log, and its minimisation within the bounds the
// reference optimiser allows, from the defaults, with automatic derivatives.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

#include "srs/fsrs.h"

namespace lumo::server::srs {

using Weights = std::array<double, 21>;

// One review of the log: which card, when, and the grade given.
struct LoggedReview {
    std::int64_t card = 0;
    Millis at = 0;
    Grade grade = Grade::Good;
};

// A card's reviews in time order as the model sees them: whole UTC days since the previous
// review (0 for the first, and for a same-day review) and the grade.
struct CardHistory {
    std::vector<std::pair<int, int>> reviews;  // (elapsed days, grade 1–4)
    std::vector<Millis> times;                 // when each review was made
};

// Groups a log by card and orders each card's reviews (ties keep the log's order).
std::vector<CardHistory> historiesFrom(std::vector<LoggedReview> log);

// Reviews that carry a prediction: every review after a card's first that comes at least one
// day after the one before (same-day reviews update the memory but predict nothing).
std::size_t predictedReviews(const std::vector<CardHistory>& histories);

// The recall probability the model gives each predicted review, in order (for checks).
std::vector<double> predictedRecall(const Weights& w, const std::vector<CardHistory>& histories);

// Mean binary log loss of the predictions (recalled = any grade but Again) of reviews made at
// or after `scoredFrom` (earlier ones still shape the memory); NaN when none.
double logLoss(const Weights& w, const std::vector<CardHistory>& histories, Millis scoredFrom = INT64_MIN);

// Root mean squared error between predicted and observed recall, with reviews grouped into
// bins by predicted recall (20 bins) and each bin weighted by its size.
double binnedRmse(const Weights& w, const std::vector<CardHistory>& histories, Millis scoredFrom = INT64_MIN);

// The reference optimiser's bounds for each weight.
const std::array<std::pair<double, double>, 21>& weightBounds();

struct FitOptions {
    // Below `minReviews` predicted reviews nothing is fitted (the defaults stay); from there up to
    // `fullReviews` the fitted weights are blended towards the defaults in proportion.
    std::size_t minReviews = 64;
    std::size_t fullReviews = 400;
    int maxIterations = 200;
};

struct FitResult {
    Weights weights = kDefaultWeights;
    bool fitted = false;          // false: too few reviews, the defaults
    std::size_t reviewsUsed = 0;  // predicted reviews in the log
    double lossBefore = 0;        // log loss with the defaults
    double lossAfter = 0;         // with the returned weights
};

FitResult fitWeights(const std::vector<CardHistory>& histories, const FitOptions& options = {});

}  // namespace lumo::server::srs
