#pragma once
// Refitting learners' weights through `lumo-server admin fit-srs`, on demand or nightly from
// cron or a systemd timer. A learner is refitted once their log has grown enough since the
// last fit, so a nightly run over everyone stays cheap.

#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "srs/fit.h"

namespace lumo::server::srs {

struct FitReport {
    long long userId = 0;
    bool refitted = false;   // false: skipped, the log has not grown enough
    bool personalised = false;
    std::size_t reviewsUsed = 0;
    double lossBefore = 0, lossAfter = 0;
};

struct FitJobOptions {
    FitOptions fit;
    // A learner is refitted when the log has this many more rows than at the last fit, or a
    // fifth more, whichever is larger.
    long long minGrowth = 100;
    bool force = false;
};

FitReport fitLearner(db::Database& db, Millis now, long long userId, const FitJobOptions& options = {});
std::vector<FitReport> fitAll(db::Database& db, Millis now, const FitJobOptions& options = {});

}  // namespace lumo::server::srs
