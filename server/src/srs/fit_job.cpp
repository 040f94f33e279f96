/*
 * Refits one learner's FSRS weights from their review log and stores the result, or clears it when
 * fitting gives nothing to keep. fitLearner reads the log, its row count and any stored weights in
 * one read transaction. Unless forced, it returns the stored figures when the log has not grown
 * enough. Otherwise it fits with no transaction open and then saves or removes the weights in one
 * write transaction. fitAll runs fitLearner for each learner in turn, so each learner has their
 * own transactions.
 */
#include "srs/fit_job.h"

#include <algorithm>

#include "srs/weights_repository.h"

namespace lumo::server::srs {

FitReport fitLearner(db::Database& db, Millis now, long long userId, const FitJobOptions& options) {
    FitReport report;
    report.userId = userId;
    // Read the log first, fit outside any transaction (seconds on a large log), then store.
    const auto [log, size, stored] = db.read([&](soci::session& s) {
        WeightsRepository repo(s);
        return std::tuple{repo.log(userId), repo.logSize(userId), repo.find(userId)};
    });
    if (stored && !options.force) {
        // The growth threshold is the larger of the fixed minimum and a fifth of the rows at the
        // last fit. For example, 1000 stored rows need 200 new ones; 300 stored rows need the
        // minimum of 100.
        const long long needed = std::max(options.minGrowth, stored->logReviews / 5);
        if (size - stored->logReviews < needed) {
            report.personalised = true;
            report.reviewsUsed = static_cast<std::size_t>(stored->reviewsUsed);
            report.lossBefore = stored->lossBefore;
            report.lossAfter = stored->lossAfter;
            return report;
        }
    }
    const auto result = fitWeights(historiesFrom(log), options.fit);
    report.refitted = true;
    report.personalised = result.fitted;
    report.reviewsUsed = result.reviewsUsed;
    report.lossBefore = result.lossBefore;
    report.lossAfter = result.lossAfter;
    db.write([&](soci::session& s) {
        WeightsRepository repo(s);
        if (!result.fitted) {
            // Too little to go on (or no better than the defaults): the defaults serve.
            repo.remove(userId);
            return;
        }
        StoredWeights w;
        w.weights = result.weights;
        w.fittedAt = now;
        w.reviewsUsed = static_cast<long long>(result.reviewsUsed);
        // Stores the raw log row count rather than the predicted reviews, so the growth test above
        // compares row counts with row counts.
        w.logReviews = size;
        w.lossBefore = result.lossBefore;
        w.lossAfter = result.lossAfter;
        repo.save(userId, w);
    });
    return report;
}

std::vector<FitReport> fitAll(db::Database& db, Millis now, const FitJobOptions& options) {
    const auto users = db.read([](soci::session& s) { return WeightsRepository(s).learners(); });
    std::vector<FitReport> out;
    for (long long u : users) out.push_back(fitLearner(db, now, u, options));
    return out;
}

}  // namespace lumo::server::srs
