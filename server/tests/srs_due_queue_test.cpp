// The due queue's order on random collections, against the query that sorts every due card,
// and the stability band it reads by staying right as cards are reviewed.
#include "srs/card_repository.h"
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace lumo::server {
namespace {

// One day in milliseconds, the unit of every timestamp here.
constexpr Millis kDay = 86'400'000;
// A fixed reference time, so seeded collections and queries come out the same on every run.
constexpr Millis kNow = 1'800'000'000'000;

// Sorting every due card of the user; NULL keys (no review, stability 0) after all others
// as SQLite sorts them. PostgreSQL gets the same order spelled for it: its division by zero
// raises instead of giving NULL, and it puts NULLs first under DESC.
std::vector<long long> sortedDue(soci::session& s, long long user, Millis now, int limit) {
    // Picks the sort key spelled for the backend in use.
    const bool pg = test::usingPostgres();
    // The key is whole days since the last review (integer division of milliseconds by a day)
    // divided by stability, highest first; nullif turns a zero stability into NULL on PostgreSQL,
    // a missing last_review also yields NULL, and nulls last puts both kinds of keyless card after
    // the keyed ones.
    const std::string key = pg ? "((:now2 - last_review) / 86400000) / nullif(stability, 0) desc nulls last"
                               : "((:now2 - last_review) / 86400000) / stability desc";
    std::vector<long long> ids;
    long long id = 0;
    // Candidates are this user's cards with a state other than 0 and due at or before now; ties
    // break on due and then vocab_id, so the order is total and can be compared exactly. now is
    // bound twice because the statement names it as both :now and :now2.
    soci::statement st = (s.prepare << "select vocab_id from srs_cards where user_id = :u and state <> 0 and due <= :now "
                                       "order by " + key + ", due, vocab_id limit :n",
                          soci::use(user), soci::use(now), soci::use(now), soci::use(limit), soci::into(id));
    // execute(false) runs the statement without fetching, so each fetch() fills id from one row.
    st.execute(false);
    while (st.fetch()) ids.push_back(id);
    return ids;
}

// One parameter set for the property test: card count, share due, coarseness, queue limit and
// generator seed.
struct Shape {
    const char* name;
    int cards;
    // Chance that a card is drawn as due at the reference time.
    double dueShare;
    bool coarse;  // few distinct stabilities, whole days and due dates: many ties
    int limit;
    unsigned seed;
};

// Lets gtest print a parameter by its name in failure messages.
void PrintTo(const Shape& s, std::ostream* os) { *os << s.name; }

class DueQueueTest : public test::ServerTest, public ::testing::WithParamInterface<Shape> {
protected:
    // Registers the address, then looks up the numeric id that the inserted rows need.
    long long userId(const std::string& email) {
        registerUser(email);
        long long id = 0;
        db().read([&](soci::session& s) { s << "select id from users where email = :e", soci::use(email), soci::into(id); });
        return id;
    }

    // Cards of two users interleaved: new, learning, review and relearning; stability spread
    // over many bands, exactly on band edges, 0 and tiny; reviews missing, in the future,
    // years old; due and not yet due.
    void seed(const Shape& shape, long long alice, long long bob) {
        // The seeded generator makes each shape's collection identical on every run.
        std::mt19937_64 rng(shape.seed);
        std::uniform_real_distribution<double> unit(0, 1);
        auto chance = [&](double p) { return unit(rng) < p; };
        std::vector<long long> ids, users, dues, reviews, vocabCreated;
        std::vector<int> states;
        std::vector<double> stabilities;
        std::vector<soci::indicator> reviewed;
        for (int i = 0; i < shape.cards; ++i) {
            const long long id = i + 1;
            ids.push_back(id);
            // About two thirds of the cards go to the first user.
            users.push_back(chance(2.0 / 3) ? alice : bob);
            // Creation times are distinct, spaced one millisecond apart by id.
            vocabCreated.push_back(kNow - 400 * kDay + id);
            const bool isNew = chance(0.1);
            // Ten percent are new (state 0); of the rest, 70% get state 2 and the remainder split
            // evenly between 1 and 3.
            const int state = isNew ? 0 : chance(0.7) ? 2 : chance(0.5) ? 1 : 3;
            double stability = 0;
            std::optional<long long> review;
            if (!isNew) {
                if (shape.coarse) {
                    // Coarse shapes draw from only five stabilities, which produces many equal
                    // keys.
                    const double values[] = {0.5, 1, 2, 4, 8};
                    stability = values[rng() % 5];
                } else if (chance(0.02)) {
                    stability = chance(0.5) ? 0 : 0.0004;
                } else if (chance(0.05)) {
                    // Exact powers of 2^(1/8), landing on band edges; the exponent k/8 runs from
                    // -5 to 14.875.
                    stability = std::exp2(static_cast<int>(rng() % 160 - 40) / 8.0);
                } else {
                    // Otherwise log-uniform between 0.01 and 36500, since 0.01 times 3650000 is
                    // 36500.
                    stability = std::exp(std::log(0.01) + unit(rng) * std::log(3650000.0));
                }
                // About 2% of reviewed cards keep no last review; of the others, about 2% are
                // dated at or after the reference time and the rest up to 400 days before it
                // (whole days only when coarse).
                if (!chance(0.02)) {
                    const long long days = shape.coarse ? static_cast<long long>(rng() % 30)
                                                        : static_cast<long long>(rng() % 400);
                    const long long within = shape.coarse ? 0 : static_cast<long long>(rng() % kDay);
                    review = chance(0.02) ? kNow + within : kNow - days * kDay - within;
                }
            }
            long long due;
            // Coarse dues fall on whole days up to two days back; cards not due are pushed past
            // the reference time by two days and a millisecond, so all of them are due at the
            // later query time.
            if (shape.coarse)
                due = kNow - static_cast<long long>(rng() % 3) * kDay + (chance(shape.dueShare) ? 0 : 2 * kDay + 1);
            else
                due = chance(shape.dueShare) ? kNow - static_cast<long long>(rng() % (30 * kDay))
                                             : kNow + 1 + static_cast<long long>(rng() % (30 * kDay));
            states.push_back(state);
            stabilities.push_back(stability);
            // A missing review is bound as 0 with a null indicator, so the column stores NULL.
            reviews.push_back(review.value_or(0));
            reviewed.push_back(review ? soci::i_ok : soci::i_null);
            dues.push_back(due);
        }
        std::vector<std::string> terms;
        // Each term is unique per id and serves as both term and term_key.
        for (long long id : ids) terms.push_back("w" + std::to_string(id));
        db().write([&](soci::session& s) {
            // Bulk inserts that bind whole vectors, one row per index; each card names its vocab
            // row by the same id.
            s << "insert into vocab_items (id, user_id, term, term_key, source_type, created_at) "
                 "values (:id, :u, :t, :k, 'manual', :c)",
                soci::use(ids), soci::use(users), soci::use(terms), soci::use(terms), soci::use(vocabCreated);
            s << "insert into srs_cards (vocab_id, user_id, state, due, stability, difficulty, last_review, created_at) "
                 "values (:id, :u, :st, :d, :s, 5, :lr, :c)",
                soci::use(ids), soci::use(users), soci::use(states), soci::use(dues), soci::use(stabilities),
                soci::use(reviews, reviewed), soci::use(vocabCreated);
        });
    }
};

TEST_P(DueQueueTest, ordersAsSortingEveryDueCardDoes) {
    const Shape shape = GetParam();
    const long long alice = userId("alice@example.com");
    const long long bob = userId("bob@example.com");
    seed(shape, alice, bob);
    // Both users are checked at two times; the second is three days later plus an odd offset, so
    // cards not due at the reference time become due.
    for (long long user : {alice, bob}) {
        for (const Millis now : {kNow, kNow + 3 * kDay + 12345}) {
            db().read([&](soci::session& s) {
                const auto expected = sortedDue(s, user, now, shape.limit);
                // dueIds is the repository query under test; expected comes from sorting every due
                // card.
                const auto got = srs::CardRepository(s).dueIds(user, now, shape.limit);
                EXPECT_EQ(got, expected) << "user " << user << " at " << now;
            });
        }
    }
}

// The shapes vary size around that threshold, the due share, ties, and limits of 1, 50 and 200;
// the lambda names each instance after its shape.
INSTANTIATE_TEST_SUITE_P(
    RandomCollections, DueQueueTest,
    // Past a thousand due cards the queue reads by band; below, it sorts them all.
    ::testing::Values(Shape{"handful", 8, 0.5, false, 50, 1}, Shape{"fewDueAmongMany", 4000, 0.02, false, 50, 2},
                      Shape{"mostlyDue", 5000, 0.7, false, 50, 3}, Shape{"mostlyDueTopOne", 4000, 0.8, false, 1, 4},
                      Shape{"mostlyDueLargeLimit", 5000, 0.6, false, 200, 5},
                      Shape{"tiesEverywhere", 5000, 0.7, true, 50, 6}, Shape{"tiesLargeLimit", 5000, 0.6, true, 200, 7},
                      Shape{"quarterDue", 10000, 0.25, false, 50, 8},
                      Shape{"tiesFarBeyondTheSample", 12000, 0.9, true, 50, 9}),
    [](const auto& info) { return std::string(info.param.name); });

// The band the queue reads by, as the stored stability and review give it.
std::optional<int> expectedBand(double stability, std::optional<long long> lastReview) {
    // No review, or a stability of zero, gives no band: the keyless case.
    if (!lastReview || stability == 0) return std::nullopt;
    // Every stability below 2^-10 shares one floor band; 2^-10 itself gives floor(8·-10) = -80, so
    // -81 sits just beneath it.
    if (stability < std::exp2(-10.0)) return -81;
    // Otherwise the band is floor(8·log2 stability), capped at 128: stability 2 gives 8, 1 gives 0
    // and 0.5 gives -8.
    return std::min(128, static_cast<int>(std::floor(8 * std::log2(stability))));
}

class StabilityBandTest : public test::ServerTest {};

// Four new words are reviewed over four rounds; after saving and after each round, every row's
// band column must match expectedBand.
TEST_F(StabilityBandTest, reviewsKeepTheStabilityBand) {
    const auto token = registerUser("chi@example.com");
    std::vector<std::string> ids;
    for (const char* term : {"apple", "river", "quiet", "borrow"}) {
        auto r = client().post("/v1/vocab", {{"term", term}, {"sourceType", "manual"}}, token);
        ASSERT_EQ(r.status, 201) << r.body;
        ids.push_back(r.json()["id"].get<std::string>());
    }
    auto check = [&](const char* when) {
        db().read([&](soci::session& s) {
            long long id = 0;
            double stability = 0;
            long long last = 0;
            int band = 0;
            soci::indicator lastInd, bandInd;
            // last_review and band are read with indicators so that NULL is told apart from 0.
            soci::statement st = (s.prepare << "select vocab_id, stability, last_review, band from srs_cards",
                                  soci::into(id), soci::into(stability), soci::into(last, lastInd),
                                  soci::into(band, bandInd));
            st.execute(false);
            while (st.fetch()) {
                const auto want = expectedBand(stability, lastInd == soci::i_ok ? std::optional(last) : std::nullopt);
                const auto have = bandInd == soci::i_ok ? std::optional(band) : std::nullopt;
                EXPECT_EQ(have, want) << when << ": card " << id << " stability " << stability;
            }
        });
    };
    check("saved");
    const char* grades[] = {"forgot", "hard", "ok", "easy"};
    for (int round = 0; round < 4; ++round) {
        for (std::size_t i = 0; i < ids.size(); ++i) {
            // (i + round) % 4 rotates the grades, so each card gets every grade once across the
            // rounds.
            auto r = client().post("/v1/srs/" + ids[i] + "/review", {{"grade", grades[(i + round) % 4]}}, token);
            ASSERT_EQ(r.status, 200) << r.body;
        }
        check("reviewed");
        // Advances 2, 3, 4, then 5 days, so later reviews happen after elapsed time.
        clock().advance(std::chrono::hours(24 * (round + 2)));
    }
}

// A review card with stability 0 or without a review has no key: it comes after the others
// (the sorting query failed on PostgreSQL, dividing by zero).
TEST_F(StabilityBandTest, keylessCardsComeLastInsteadOfFailing) {
    const auto token = registerUser("dung@example.com");
    std::vector<long long> ids;
    for (const char* term : {"zero", "unreviewed", "forgotten"}) {
        auto r = client().post("/v1/vocab", {{"term", term}, {"sourceType", "manual"}}, token);
        ASSERT_EQ(r.status, 201) << r.body;
        ids.push_back(std::stoll(r.json()["id"].get<std::string>()));
    }
    const Millis now = clock().now();
    const Millis dayAgo = now - kDay, twoDaysAgo = now - 2 * kDay, fiveDaysAgo = now - 5 * kDay,
                 nineDaysAgo = now - 9 * kDay;
    // Three due cards: a review card with stability 0, a learning card that was never reviewed,
    // and a relearning card with a normal key.
    db().write([&](soci::session& s) {
        s << "update srs_cards set state = 2, stability = 0, last_review = :l, due = :d where vocab_id = :id",
            soci::use(fiveDaysAgo), soci::use(dayAgo), soci::use(ids[0]);
        s << "update srs_cards set state = 1, stability = 3, last_review = null, due = :d where vocab_id = :id",
            soci::use(twoDaysAgo), soci::use(ids[1]);
        s << "update srs_cards set state = 3, stability = 2, last_review = :l, due = :d where vocab_id = :id",
            soci::use(nineDaysAgo), soci::use(dayAgo), soci::use(ids[2]);
    });
    // The relearning card's key is 9 days / 2 = 4.5, so it comes first; the two keyless cards
    // follow by due, two days ago before one day ago.
    auto r = client().get("/v1/srs/due", token);
    ASSERT_EQ(r.status, 200) << r.body;
    std::vector<std::string> terms;
    const auto body = r.json();
    for (const auto& c : body["cards"]) terms.push_back(c["vocab"]["term"]);
    // The keyless by due date: the unreviewed one is the older.
    EXPECT_EQ(terms, (std::vector<std::string>{"forgotten", "unreviewed", "zero"}));
}

}  // namespace
}  // namespace lumo::server
