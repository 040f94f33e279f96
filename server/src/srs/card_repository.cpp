/*
 * Reads and writes a user's review cards and review log through a SOCI session, each query
 * filtered by user id. When built with a Database that is not PostgreSQL, native() routes find,
 * update and log through db::SqliteQuery with numbered parameters. Every other case, and every
 * other method, uses SOCI statements with named binds. update writes only while the card's reps
 * still equal what find returned. A caller therefore reads with find, computes the new Card, calls
 * update and, on success, log. dueIds leaves all ordering to dueQueue.
 */
#include "srs/card_repository.h"

#include "db/database.h"
#include "db/sqlite_query.h"
#include "srs/due_queue.h"

namespace lumo::server::srs {

namespace {
// State::New as a bindable int for the count queries; newIds writes the literal 0 instead, as its
// comment explains.
constexpr int kNew = static_cast<int>(State::New);

template <typename T>
T scalar(soci::session& s, const std::string& sql, long long userId) {
    T value{};
    s << sql, soci::use(userId), soci::into(value);
    return value;
}
}  // namespace

// True only with the two-argument constructor and a non-PostgreSQL database. The one-argument
// constructor leaves _db null, so such a repository always takes the SOCI paths.
bool CardRepository::native() const { return _db && !_db->isPostgres(); }

// Returns nullopt when the user has no card with this word id. A stored state outside 0–3 throws
// instead of being cast into State.
std::optional<StoredCard> CardRepository::find(long long userId, long long id) {
    if (native()) {
        db::SqliteQuery q(*_db, _s,
                          "select vocab_id, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, "
                          "lapses, learning_steps, last_review from srs_cards where user_id = ?1 and vocab_id = ?2");
        q.bind(1, userId).bind(2, id);
        if (!q.step()) return std::nullopt;
        const long long state = q.integer(1);
        if (state < 0 || state > 3) throw std::runtime_error("stored card has an unknown state");
        StoredCard c;
        c.id = q.integer(0);
        c.card.state = static_cast<State>(state);
        c.card.due = q.integer(2);
        c.card.stability = q.real(3);
        c.card.difficulty = q.real(4);
        c.card.elapsedDays = static_cast<int>(q.integer(5));
        c.card.scheduledDays = static_cast<int>(q.integer(6));
        c.card.reps = static_cast<int>(q.integer(7));
        c.card.lapses = static_cast<int>(q.integer(8));
        c.card.learningSteps = static_cast<int>(q.integer(9));
        // A null last_review leaves card.lastReview empty instead of reading it as 0.
        if (!q.isNull(10)) c.card.lastReview = q.integer(10);
        return c;
    }
    StoredCard c;
    int state = 0;
    long long lastReview = 0;
    // Starts at i_null so lastReview counts as set only when SOCI reports the fetched column as
    // present.
    soci::indicator lastInd = soci::i_null;
    _s << "select vocab_id, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses, "
          "learning_steps, last_review from srs_cards where user_id = :u and vocab_id = :id",
        soci::use(userId), soci::use(id), soci::into(c.id), soci::into(state), soci::into(c.card.due),
        soci::into(c.card.stability), soci::into(c.card.difficulty), soci::into(c.card.elapsedDays),
        soci::into(c.card.scheduledDays), soci::into(c.card.reps), soci::into(c.card.lapses),
        soci::into(c.card.learningSteps), soci::into(lastReview, lastInd);
    // got_data is false when no row matched, so nothing read into c is used.
    if (!_s.got_data()) return std::nullopt;
    if (state < 0 || state > 3) throw std::runtime_error("stored card has an unknown state");
    c.card.state = static_cast<State>(state);
    if (lastInd == soci::i_ok) c.card.lastReview = lastReview;
    return c;
}

// Only passes the session on to dueQueue, so this takes SOCI statements even when native() holds.
std::vector<long long> CardRepository::dueIds(long long userId, Millis now, int limit) {
    return dueQueue(_s, userId, now, limit);
}

std::vector<long long> CardRepository::newIds(long long userId, int limit) {
    std::vector<long long> ids;
    // A non-positive limit returns no ids without touching the database.
    if (limit <= 0) return ids;
    long long id = 0;
    // The literal state lets both engines use the partial index of new cards.
    soci::statement st = (_s.prepare << "select vocab_id from srs_cards where user_id = :u and state = 0 "
                                        "order by due, vocab_id limit :n",
                          soci::use(userId), soci::use(limit), soci::into(id));
    // execute(false) runs without fetching; each fetch then loads one vocab_id into id, so ids
    // arrive in due, vocab_id order.
    st.execute(false);
    while (st.fetch()) ids.push_back(id);
    return ids;
}

// Optimistic write: the row is matched on the reps value that `before` was read with. If another
// review already raised reps, zero rows change and this returns false, and the same happens when
// the card is gone. E.g. before.card.reps = 5 while a concurrent update set reps to 6: the where
// clause matches nothing.
bool CardRepository::update(long long userId, const StoredCard& before, const Card& after) {
    if (native()) {
        db::SqliteQuery q(*_db, _s,
                          "update srs_cards set state = ?1, due = ?2, stability = ?3, difficulty = ?4, "
                          "elapsed_days = ?5, scheduled_days = ?6, reps = ?7, lapses = ?8, learning_steps = ?9, "
                          "last_review = ?10 where user_id = ?11 and vocab_id = ?12 and reps = ?13");
        q.bind(1, static_cast<long long>(after.state)).bind(2, static_cast<long long>(after.due));
        q.bind(3, after.stability).bind(4, after.difficulty);
        q.bind(5, static_cast<long long>(after.elapsedDays)).bind(6, static_cast<long long>(after.scheduledDays));
        q.bind(7, static_cast<long long>(after.reps)).bind(8, static_cast<long long>(after.lapses));
        q.bind(9, static_cast<long long>(after.learningSteps));
        // A missing lastReview is written as SQL null, which keeps find's null check meaningful.
        if (after.lastReview)
            q.bind(10, static_cast<long long>(*after.lastReview));
        else
            q.bindNull(10);
        q.bind(11, userId).bind(12, before.id).bind(13, static_cast<long long>(before.card.reps));
        q.step();
        // Success means exactly one changed row; zero means the card was missing or its reps had
        // moved on.
        return q.changes() == 1;
    }
    int state = static_cast<int>(after.state);
    // The 0 is only a placeholder: with lastInd at i_null, SOCI binds null.
    long long lastReview = after.lastReview.value_or(0);
    soci::indicator lastInd = after.lastReview ? soci::i_ok : soci::i_null;
    soci::statement st =
        (_s.prepare << "update srs_cards set state = :st, due = :due, stability = :s, difficulty = :d, "
                       "elapsed_days = :e, scheduled_days = :sd, reps = :r, lapses = :l, learning_steps = :ls, "
                       "last_review = :lr where user_id = :u and vocab_id = :id and reps = :oldReps",
         soci::use(state), soci::use(after.due), soci::use(after.stability), soci::use(after.difficulty),
         soci::use(after.elapsedDays), soci::use(after.scheduledDays), soci::use(after.reps),
         soci::use(after.lapses), soci::use(after.learningSteps), soci::use(lastReview, lastInd),
         soci::use(userId), soci::use(before.id), soci::use(before.card.reps));
    // execute(true) runs the update at once; get_affected_rows then reports how many rows passed
    // the reps guard.
    st.execute(true);
    return st.get_affected_rows() == 1;
}

// Appends one row per review with the card's state, stability, difficulty and due before and
// after. No row count is checked here.
void CardRepository::log(long long userId, long long cardId, const ReviewLog& e) {
    if (native()) {
        db::SqliteQuery q(*_db, _s,
                          "insert into srs_review_log (user_id, card_id, grade, reviewed_at, elapsed_days, "
                          "scheduled_days, state_before, state_after, stability_before, stability_after, "
                          "difficulty_before, difficulty_after, due_before, due_after) "
                          "values (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14)");
        q.bind(1, userId).bind(2, cardId).bind(3, static_cast<long long>(e.grade));
        q.bind(4, static_cast<long long>(e.reviewedAt)).bind(5, static_cast<long long>(e.elapsedDays));
        q.bind(6, static_cast<long long>(e.scheduledDays)).bind(7, static_cast<long long>(e.stateBefore));
        q.bind(8, static_cast<long long>(e.stateAfter)).bind(9, e.stabilityBefore).bind(10, e.stabilityAfter);
        q.bind(11, e.difficultyBefore).bind(12, e.difficultyAfter);
        q.bind(13, static_cast<long long>(e.dueBefore)).bind(14, static_cast<long long>(e.dueAfter));
        q.step();
        return;
    }
    int grade = static_cast<int>(e.grade);
    int stateBefore = static_cast<int>(e.stateBefore);
    int stateAfter = static_cast<int>(e.stateAfter);
    _s << "insert into srs_review_log (user_id, card_id, grade, reviewed_at, elapsed_days, scheduled_days, "
          "state_before, state_after, stability_before, stability_after, difficulty_before, difficulty_after, "
          "due_before, due_after) values (:u, :c, :g, :t, :e, :sd, :sb, :sa, :stb, :sta, :db, :da, :dub, :dua)",
        soci::use(userId), soci::use(cardId), soci::use(grade), soci::use(e.reviewedAt), soci::use(e.elapsedDays),
        soci::use(e.scheduledDays), soci::use(stateBefore), soci::use(stateAfter), soci::use(e.stabilityBefore),
        soci::use(e.stabilityAfter), soci::use(e.difficultyBefore), soci::use(e.difficultyAfter),
        soci::use(e.dueBefore), soci::use(e.dueAfter);
}

long long CardRepository::countAll(long long userId) {
    return scalar<long long>(_s, "select count(*) from srs_cards where user_id = :u", userId);
}

long long CardRepository::countNew(long long userId) {
    long long n = 0;
    _s << "select count(*) from srs_cards where user_id = :u and state = :new", soci::use(userId), soci::use(kNew),
        soci::into(n);
    return n;
}

// Counts learning and review cards due strictly before `end`; new cards are left out whatever
// their due.
long long CardRepository::countScheduledBefore(long long userId, Millis end) {
    long long n = 0;
    _s << "select count(*) from srs_cards where user_id = :u and state <> :new and due < :end", soci::use(userId),
        soci::use(kNew), soci::use(end), soci::into(n);
    return n;
}

long long CardRepository::countReviewsSince(long long userId, Millis since) {
    long long n = 0;
    _s << "select count(*) from srs_review_log where user_id = :u and reviewed_at >= :t", soci::use(userId),
        soci::use(since), soci::into(n);
    return n;
}

// A log entry whose state_before is New marks the review that introduced a card, so this counts
// cards started since `since`.
long long CardRepository::countIntroducedSince(long long userId, Millis since) {
    long long n = 0;
    _s << "select count(*) from srs_review_log where user_id = :u and reviewed_at >= :t and state_before = :new",
        soci::use(userId), soci::use(since), soci::use(kNew), soci::into(n);
    return n;
}

// Each review time plus shiftMs, divided by a day in milliseconds, gives a day number. E.g.
// reviewed_at 90,000,000 with shiftMs −14,400,000 gives 75,600,000 / 86,400,000 = day 0; with no
// shift it would be day 1.
std::vector<long long> CardRepository::reviewDays(long long userId, long long shiftMs) {
    std::vector<long long> days;
    long long day = 0;
    // Review times are after 1970, so integer division is the floor.
    soci::statement st = (_s.prepare << "select distinct (reviewed_at + :shift) / 86400000 as day "
                                        "from srs_review_log where user_id = :u order by day desc",
                          soci::use(shiftMs), soci::use(userId), soci::into(day));
    st.execute(false);
    while (st.fetch()) days.push_back(day);
    return days;
}

}  // namespace lumo::server::srs
