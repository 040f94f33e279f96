#pragma once
// The due queue: a user's learning and review cards due at `now`, least likely to be
// remembered first. The order is that of sorting every due card by whole days since the last
// review over stability (largest first), then due, then id, with cards that have no review or
// a stability of 0 last; it is found by reading a bounded part of the collection (stability
// bands, each read only as far back as a card could still make the queue).

#include "srs/fsrs.h"

#include <soci/soci.h>

#include <vector>

namespace lumo::server::srs {

std::vector<long long> dueQueue(soci::session& s, long long userId, Millis now, int limit);

}  // namespace lumo::server::srs
