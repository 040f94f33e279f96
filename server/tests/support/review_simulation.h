#pragma once
// Synthetic learners for the weight fit: a learner whose memory follows known FSRS-6 weights,
// studying with an app that schedules by the default weights.

#include <cstdint>
#include <vector>

#include "srs/fit.h"

namespace lumo::server::test {

struct SimulationOptions {
    int days = 200;
    int newPerDay = 10;
    int maxCards = 1000;
    std::uint64_t seed = 1;
    srs::Millis start = 1'767'254'400'000;  // 2026-01-01 08:00 UTC: the learner studies at 08:00
};

// The log such a learner leaves. Recall of each review is drawn with the true weights'
// probability over whole UTC days since the previous review, as the model defines it.
std::vector<srs::LoggedReview> simulateLearner(const srs::Weights& truth, const SimulationOptions& options);

// Weights drawn around the defaults (each multiplied by a factor in [1 − spread, 1 + spread]),
// kept inside the bounds.
srs::Weights drawWeights(std::uint64_t seed, double spread = 0.25);

}  // namespace lumo::server::test
