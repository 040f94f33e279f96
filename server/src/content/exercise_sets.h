#pragma once
// Drawing a set of exercises for one learner: no exercise twice in a set, the ones the
// learner has not been given lately first, and a record of what was given.

#include <map>
#include <random>
#include <string>
#include <vector>

#include <soci/soci.h>

#include "content/exercise_bank.h"
#include "core/clock.h"
#include "core/config.h"

namespace lumo::server::content {

// Exercise id → when this learner was last given it.
std::map<std::string, Millis> lastSeen(soci::session& s, UserId user);
void markSeen(soci::session& s, UserId user, const std::vector<std::string>& ids, Millis now);

// Up to limit of the candidates: never seen first, then the longest ago, in random order
// among equals. The candidates' ids are distinct.
std::vector<const Exercise*> chooseSet(std::vector<const Exercise*> candidates, const std::map<std::string, Millis>& seen,
                                       std::size_t limit, std::mt19937& rng);

}  // namespace lumo::server::content
