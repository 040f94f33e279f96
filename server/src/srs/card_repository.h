#pragma once
// Storage of review cards (srs_cards, one per saved word) and the review log.
// Works inside the caller's transaction; every query is scoped to one user.

#include "srs/fsrs.h"

#include <soci/soci.h>

#include <optional>
#include <vector>

namespace lumo::server::db {
class Database;
}

namespace lumo::server::srs {

struct StoredCard {
    long long id = 0;  // the word's id
    Card card;
};

class CardRepository {
public:
    explicit CardRepository(soci::session& s) : _s(s) {}
    // With the session's database: on SQLite the review's statements are kept prepared.
    CardRepository(soci::session& s, db::Database& db) : _s(s), _db(&db) {}

    std::optional<StoredCard> find(long long userId, long long id);

    // Learning and review cards due at `now`, least likely to be remembered first (the order
    // and how it is found: srs/due_queue.h).
    std::vector<long long> dueIds(long long userId, Millis now, int limit);
    // Cards never reviewed, oldest first.
    std::vector<long long> newIds(long long userId, int limit);

    // Writes the card's new schedule if nobody changed it since `before` was read.
    bool update(long long userId, const StoredCard& before, const Card& after);
    void log(long long userId, long long cardId, const ReviewLog& entry);

    long long countAll(long long userId);
    long long countNew(long long userId);
    long long countScheduledBefore(long long userId, Millis end);
    long long countReviewsSince(long long userId, Millis since);
    long long countIntroducedSince(long long userId, Millis since);
    // The distinct study days with a review, newest first. `shiftMs` moves a time into its
    // study day's local frame (offset minus rollover).
    std::vector<long long> reviewDays(long long userId, long long shiftMs);

private:
    bool native() const;
    soci::session& _s;
    db::Database* _db = nullptr;
};

}  // namespace lumo::server::srs
