#pragma once
// Each learner's fitted FSRS weights (srs_user_weights) and the review log they come from.

#include <optional>
#include <vector>

#include <soci/soci.h>

#include "srs/fit.h"

namespace lumo::server::srs {

struct StoredWeights {
    Weights weights = kDefaultWeights;
    Millis fittedAt = 0;
    long long reviewsUsed = 0;  // predicted reviews the fit used
    long long logReviews = 0;   // rows of the log at the time of the fit
    double lossBefore = 0;
    double lossAfter = 0;
};

class WeightsRepository {
public:
    explicit WeightsRepository(soci::session& s) : _s(s) {}

    std::optional<StoredWeights> find(long long userId);
    void save(long long userId, const StoredWeights& w);
    void remove(long long userId);

    // The learner's log in time order (reviews of deleted words have no card and are left out).
    std::vector<LoggedReview> log(long long userId);
    long long logSize(long long userId);
    // Learners with at least one review.
    std::vector<long long> learners();

private:
    soci::session& _s;
};

// The scheduler's parameters for a learner: their fitted weights, else the defaults.
Params paramsFor(const std::optional<StoredWeights>& stored);

}  // namespace lumo::server::srs
