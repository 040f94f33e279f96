#include "srs/card_repository.h"

#include "srs/due_queue.h"

namespace lumo::server::srs {

namespace {
constexpr int kNew = static_cast<int>(State::New);

template <typename T>
T scalar(soci::session& s, const std::string& sql, long long userId) {
    T value{};
    s << sql, soci::use(userId), soci::into(value);
    return value;
}
}  // namespace

std::optional<StoredCard> CardRepository::find(long long userId, long long id) {
    StoredCard c;
    int state = 0;
    long long lastReview = 0;
    soci::indicator lastInd = soci::i_null;
    _s << "select vocab_id, state, due, stability, difficulty, elapsed_days, scheduled_days, reps, lapses, "
          "learning_steps, last_review from srs_cards where user_id = :u and vocab_id = :id",
        soci::use(userId), soci::use(id), soci::into(c.id), soci::into(state), soci::into(c.card.due),
        soci::into(c.card.stability), soci::into(c.card.difficulty), soci::into(c.card.elapsedDays),
        soci::into(c.card.scheduledDays), soci::into(c.card.reps), soci::into(c.card.lapses),
        soci::into(c.card.learningSteps), soci::into(lastReview, lastInd);
    if (!_s.got_data()) return std::nullopt;
    if (state < 0 || state > 3) throw std::runtime_error("stored card has an unknown state");
    c.card.state = static_cast<State>(state);
    if (lastInd == soci::i_ok) c.card.lastReview = lastReview;
    return c;
}

std::vector<long long> CardRepository::dueIds(long long userId, Millis now, int limit) {
    return dueQueue(_s, userId, now, limit);
}

std::vector<long long> CardRepository::newIds(long long userId, int limit) {
    std::vector<long long> ids;
    if (limit <= 0) return ids;
    long long id = 0;
    // The literal state lets both engines use the partial index of new cards.
    soci::statement st = (_s.prepare << "select vocab_id from srs_cards where user_id = :u and state = 0 "
                                        "order by due, vocab_id limit :n",
                          soci::use(userId), soci::use(limit), soci::into(id));
    st.execute(false);
    while (st.fetch()) ids.push_back(id);
    return ids;
}

bool CardRepository::update(long long userId, const StoredCard& before, const Card& after) {
    int state = static_cast<int>(after.state);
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
    st.execute(true);
    return st.get_affected_rows() == 1;
}

void CardRepository::log(long long userId, long long cardId, const ReviewLog& e) {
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

long long CardRepository::countIntroducedSince(long long userId, Millis since) {
    long long n = 0;
    _s << "select count(*) from srs_review_log where user_id = :u and reviewed_at >= :t and state_before = :new",
        soci::use(userId), soci::use(since), soci::use(kNew), soci::into(n);
    return n;
}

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
