// Review scheduling through a real socket: the due queue, grading, the daily limit of new
// cards and the statistics across study days.
#include "support/test_server.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace lumo::server {
namespace {

using nlohmann::json;
using std::chrono::hours;
using std::chrono::minutes;

// Durations are plain Millis so they add straight onto clock().now() and onto the due values the
// server returns; kDay is 86,400,000.
constexpr Millis kMinute = 60'000;
constexpr Millis kHour = 60 * kMinute;
constexpr Millis kDay = 24 * kHour;
// 2024-03-10 03:30 in UTC+7 (20:30 UTC the evening before): half an hour before the
// study day of 10 March begins.
constexpr Millis kBeforeRollover = 1'710'016'200'000;

// Each helper calls one SRS route and checks its success status with EXPECT, so a failure prints
// the response body. It then returns only the part of the JSON the tests read.
class SrsTest : public test::ServerTest {
protected:
    // Saving a word is what creates its card. The returned vocab id is the id that the due list
    // and the review route use for that card, as the first test checks.
    std::string addWord(const std::string& token, const std::string& term) {
        auto r = client().post("/v1/vocab", {{"term", term}, {"sourceType", "manual"}}, token);
        EXPECT_EQ(r.status, 201) << r.body;
        return r.json()["id"].get<std::string>();
    }
    // The query is appended as given, so callers include the leading question mark, as in
    // "?limit=5".
    json due(const std::string& token, const std::string& query = "") {
        auto r = client().get("/v1/srs/due" + query, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json()["cards"];
    }
    json grade(const std::string& token, const std::string& id, const std::string& g) {
        auto r = client().post("/v1/srs/" + id + "/review", {{"grade", g}}, token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    json stats(const std::string& token) {
        auto r = client().get("/v1/srs/stats", token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    // Keeps the server's order, so an ordering check compares a single vector.
    static std::vector<std::string> terms(const json& cards) {
        std::vector<std::string> out;
        for (const auto& c : cards) out.push_back(c["vocab"]["term"]);
        return out;
    }
};

// The card's nested vocab object carries the word's other fields too. The card and its vocab share
// the id that saving the word returned.
TEST_F(SrsTest, aSavedWordIsDueAsANewCardCarryingItsWord) {
    const auto alice = registerUser("alice@example.com");
    auto r = client().post("/v1/vocab", {{"term", "cat"}, {"meaningVi", "con mèo"}, {"ipa", "/kæt/"}}, alice);
    const json word = r.json();
    const json cards = due(alice);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_EQ(cards[0]["id"], word["id"]);
    EXPECT_EQ(cards[0]["vocab"]["term"], "cat");
    EXPECT_EQ(cards[0]["vocab"]["meaningVi"], "con mèo");
    EXPECT_EQ(cards[0]["vocab"]["ipa"], "/kæt/");
    EXPECT_EQ(cards[0]["vocab"]["id"], word["id"]);
}

// Each case saves its own word, so every grade is that card's first review and reps is 1. Learning
// steps are checked to the millisecond, while a card that goes straight to review is checked
// against a range.
TEST_F(SrsTest, gradesScheduleTheCard) {
    const auto alice = registerUser("alice@example.com");
    struct Case {
        const char* grade;
        const char* state;
        Millis after;  // due, relative to the review
        int interval;
    };
    // First reviews under the default parameters: learning steps of 1 and 10 minutes.
    const Case cases[] = {{"forgot", "learning", kMinute, 0},
                          {"hard", "learning", 6 * kMinute, 0},
                          {"ok", "learning", 10 * kMinute, 0},
                          {"easy", "review", 8 * kDay, 8}};
    for (const auto& c : cases) {
        const auto id = addWord(alice, std::string("word-") + c.grade);
        // The test clock stays put during the request, so a learning due time must equal this
        // reading plus the step. For example, ok gives now + 600,000.
        const Millis now = clock().now();
        const json card = grade(alice, id, c.grade);
        EXPECT_EQ(card["id"], id);
        EXPECT_EQ(card["state"], c.state) << c.grade;
        if (c.interval == 0) {
            EXPECT_EQ(card["due"], now + c.after) << c.grade;
            EXPECT_EQ(card["interval"], 0) << c.grade;
        } else {
            // Review intervals are fuzzed: 8 days give 6 to 10.
            const int interval = card["interval"];
            EXPECT_GE(interval, c.interval - 2) << c.grade;
            EXPECT_LE(interval, c.interval + 2) << c.grade;
            EXPECT_EQ(card["due"], now + interval * kDay) << c.grade;
        }
        EXPECT_GT(card["stability"].get<double>(), 0) << c.grade;
        EXPECT_GE(card["difficulty"].get<double>(), 1) << c.grade;
        EXPECT_EQ(card["reps"], 1);
    }
}

// Forgot sets due to now + 60,000. After advancing exactly one minute the card is listed, so a
// card due at the current instant counts as due; the second grade keeps it in learning with reps
// 2.
TEST_F(SrsTest, aLearningCardComesBackWhenItsStepIsDue) {
    const auto alice = registerUser("alice@example.com");
    const auto id = addWord(alice, "cat");
    grade(alice, id, "forgot");
    EXPECT_EQ(due(alice).size(), 0u) << "due in a minute, not now";
    clock().advance(minutes(1));
    ASSERT_EQ(due(alice).size(), 1u);
    const json again = grade(alice, id, "ok");
    EXPECT_EQ(again["state"], "learning");
    EXPECT_EQ(again["reps"], 2);
}

// Grade names match exactly and in lower case, so "again", "OK", an empty string, a number and a
// missing field all give 400, with invalid_grade as the error code. Another user's card answers
// 404, the same as an unknown or non-numeric id.
TEST_F(SrsTest, badGradesAndOtherUsersCardsAreRefused) {
    const auto alice = registerUser("alice@example.com");
    const auto bob = registerUser("bob@example.com");
    const auto id = addWord(alice, "cat");
    for (const json& body : {json{{"grade", "again"}}, json{{"grade", "OK"}}, json{{"grade", ""}}, json{{"grade", 3}},
                             json::object()}) {
        auto r = client().post("/v1/srs/" + id + "/review", body, alice);
        EXPECT_EQ(r.status, 400) << body.dump();
    }
    EXPECT_EQ(client().post("/v1/srs/" + id + "/review", {{"grade", "x"}}, alice).json()["error"], "invalid_grade");
    EXPECT_EQ(client().post("/v1/srs/" + id + "/review", {{"grade", "ok"}}, bob).status, 404);
    EXPECT_EQ(client().post("/v1/srs/999999/review", {{"grade", "ok"}}, alice).status, 404);
    EXPECT_EQ(client().post("/v1/srs/abc/review", {{"grade", "ok"}}, alice).status, 404);
    EXPECT_EQ(due(bob).size(), 0u);
    EXPECT_EQ(stats(bob)["totalCards"], 0);
    // Nothing above touched Alice's card.
    EXPECT_EQ(grade(alice, id, "ok")["reps"], 1);
}

// Two ok grades ten minutes apart take the card through both learning steps. The log is then read
// straight from the database.
TEST_F(SrsTest, everyReviewIsLoggedWithTheScheduleBeforeAndAfter) {
    const auto alice = registerUser("alice@example.com");
    const auto id = addWord(alice, "cat");
    const Millis t0 = clock().now();
    const json first = grade(alice, id, "ok");
    clock().advance(minutes(10));
    const json second = grade(alice, id, "ok");

    struct Row {
        int grade, stateBefore, stateAfter;
        long long reviewedAt, dueAfter;
        double stabilityBefore, stabilityAfter;
    };
    std::vector<Row> rows;
    // execute(false) runs the query without taking a row. Each fetch then overwrites r through the
    // into() bindings, and the loop copies it into rows in reviewed_at order.
    db().read([&](soci::session& s) {
        Row r{};
        soci::statement st = (s.prepare << "select grade, state_before, state_after, reviewed_at, due_after, "
                                           "stability_before, stability_after from srs_review_log "
                                           "where card_id = :id order by reviewed_at",
                              soci::use(std::stoll(id)), soci::into(r.grade), soci::into(r.stateBefore),
                              soci::into(r.stateAfter), soci::into(r.reviewedAt), soci::into(r.dueAfter),
                              soci::into(r.stabilityBefore), soci::into(r.stabilityAfter));
        st.execute(false);
        while (st.fetch()) rows.push_back(r);
    });
    ASSERT_EQ(rows.size(), 2u);
    // Grades and states are stored as numbers: ok is 3, and the state goes from 0 to 1 on the
    // first ok and from 1 to 2 on the second.
    EXPECT_EQ(rows[0].grade, 3);
    EXPECT_EQ(rows[0].stateBefore, 0);
    EXPECT_EQ(rows[0].stateAfter, 1);
    EXPECT_EQ(rows[0].reviewedAt, t0);
    EXPECT_EQ(rows[0].stabilityBefore, 0);
    EXPECT_DOUBLE_EQ(rows[0].stabilityAfter, first["stability"].get<double>());
    EXPECT_EQ(rows[0].dueAfter, first["due"].get<long long>());
    EXPECT_EQ(rows[1].stateBefore, 1);
    EXPECT_EQ(rows[1].stateAfter, 2);
    EXPECT_DOUBLE_EQ(rows[1].stabilityBefore, first["stability"].get<double>());
    EXPECT_EQ(rows[1].dueAfter, second["due"].get<long long>());
}

// At 04:30 local, all 25 words fall into one study day, and the one-second gaps make their
// creation order distinct for the oldest-first check. Only twenty are offered, and dueToday counts
// those twenty, not all 25.
TEST_F(SrsTest, newCardsAreLimitedPerStudyDay) {
    clock().set(kBeforeRollover + kHour);  // 04:30 local
    const auto alice = registerUser("alice@example.com");
    std::vector<std::string> ids;
    for (int i = 0; i < 25; ++i) {
        ids.push_back(addWord(alice, "w" + std::to_string(i)));
        clock().advance(std::chrono::seconds(1));
    }
    json cards = due(alice);
    ASSERT_EQ(cards.size(), 20u);
    EXPECT_EQ(cards[0]["vocab"]["term"], "w0") << "oldest new cards first";
    EXPECT_EQ(due(alice, "?limit=5").size(), 5u);
    EXPECT_EQ(stats(alice)["dueToday"], 20);

    // Each easy grade sends its card about 8 days out. Two cards remain after 18 grades, so the
    // cap counts cards introduced today rather than cards currently listed, and w20 onward stay
    // hidden.
    for (int i = 0; i < 18; ++i) grade(alice, ids[i], "easy");
    EXPECT_EQ(due(alice).size(), 2u) << "18 of today's 20 introduced";
    grade(alice, ids[18], "easy");
    grade(alice, ids[19], "easy");
    EXPECT_EQ(due(alice).size(), 0u);
    EXPECT_EQ(stats(alice)["dueToday"], 0);

    // Late evening is still the same study day; 04:00 the next morning is a new one.
    clock().set(kBeforeRollover + kDay - kMinute);
    // This instant is 03:29 local the next morning, still inside the study day that began at
    // 04:00, so no new card is released yet.
    EXPECT_EQ(due(alice).size(), 0u);
    clock().set(kBeforeRollover + kDay + 31 * kMinute);
    cards = due(alice);
    ASSERT_EQ(cards.size(), 5u);
    EXPECT_EQ(cards[0]["vocab"]["term"], "w20");
}

// The seeds go straight into srs_cards. The expected order follows days since review over
// stability: worst 30/5 = 6, middle 10/5 = 2, best 3/10 = 0.3, with the new card after all
// reviewed ones.
TEST_F(SrsTest, dueCardsComeLeastRememberedFirstThenNewOnes) {
    const auto alice = registerUser("alice@example.com");
    const Millis now = clock().now();
    const auto fresh = addWord(alice, "fresh");
    struct Seed {
        const char* term;
        int daysSinceReview;
        double stability;
    };
    // Retrievability falls with days since the review relative to stability.
    const Seed seeds[] = {{"middle", 10, 5}, {"best", 3, 10}, {"worst", 30, 5}, {"notDue", 1, 50}};
    for (const auto& seed : seeds) {
        const long long id = std::stoll(addWord(alice, seed.term));
        const long long last = now - seed.daysSinceReview * kDay;
        // Only notDue has daysSinceReview 1, so it alone is pushed 40 days ahead; every other seed
        // was due an hour ago.
        const long long dueAt = seed.daysSinceReview == 1 ? now + 40 * kDay : now - kHour;
        const double stability = seed.stability;
        db().write([&](soci::session& s) {
            s << "update srs_cards set state = 2, stability = :s, difficulty = 5, reps = 3, last_review = :l, "
                 "due = :d where vocab_id = :id",
                soci::use(stability), soci::use(last), soci::use(dueAt), soci::use(id);
        });
    }
    EXPECT_EQ(terms(due(alice)), (std::vector<std::string>{"worst", "middle", "best", "fresh"}));
    // The limit applies after ordering, so it keeps the two least remembered cards.
    EXPECT_EQ(terms(due(alice, "?limit=2")), (std::vector<std::string>{"worst", "middle"}));
    (void)fresh;
}

// Starting half an hour before rollover checks that reviewedToday, dueToday and the streak switch
// at 04:00 rather than at midnight.
TEST_F(SrsTest, statsFollowTheStudyDayAndTheStreak) {
    clock().set(kBeforeRollover);  // 03:30 local: still the study day of 9 March
    const auto alice = registerUser("alice@example.com");
    const auto a = addWord(alice, "a");
    const auto b = addWord(alice, "b");
    json s = stats(alice);
    EXPECT_EQ(s["totalCards"], 2);
    EXPECT_EQ(s["dueToday"], 2);
    EXPECT_EQ(s["reviewedToday"], 0);
    EXPECT_EQ(s["streak"], 0);

    grade(alice, a, "ok");  // learning again in 10 minutes, before the day ends at 04:00
    grade(alice, b, "easy");  // review in 8 days
    // dueToday counts cards due before the study day ends, not only those due now: the learning
    // card is due at 03:40, after this 03:30 reading, yet it is counted.
    s = stats(alice);
    EXPECT_EQ(s["reviewedToday"], 2);
    EXPECT_EQ(s["streak"], 1);
    EXPECT_EQ(s["dueToday"], 1) << "the learning card, due at 03:40";

    clock().set(kBeforeRollover + 29 * kMinute);  // 03:59
    EXPECT_EQ(stats(alice)["reviewedToday"], 2);
    clock().set(kBeforeRollover + 31 * kMinute);  // 04:01: a new study day
    s = stats(alice);
    EXPECT_EQ(s["reviewedToday"], 0);
    EXPECT_EQ(s["streak"], 1) << "yesterday counts until today is over";

    // Card a, due since 03:40, is reviewed on the new day, which extends the run to two
    // consecutive days.
    grade(alice, a, "ok");
    EXPECT_EQ(stats(alice)["streak"], 2);

    clock().set(kBeforeRollover + kDay + 31 * kMinute);  // the next day, nothing reviewed yet
    EXPECT_EQ(stats(alice)["streak"], 2) << "not broken until the day is over";
    clock().set(kBeforeRollover + 2 * kDay + 31 * kMinute);  // a whole day went by without a review
    EXPECT_EQ(stats(alice)["streak"], 0);
    // Twelve days on, even the longest fuzzed easy interval of 10 days has passed.
    clock().set(kBeforeRollover + 12 * kDay + 31 * kMinute);
    s = stats(alice);
    EXPECT_EQ(s["dueToday"], 2) << "both review cards are due by now";
    EXPECT_EQ(s["totalCards"], 2);
}

// A request without a token gets 401, not 404, whether or not card 1 exists.
TEST_F(SrsTest, everyRouteNeedsASignedInUser) {
    EXPECT_EQ(client().get("/v1/srs/due").status, 401);
    EXPECT_EQ(client().get("/v1/srs/stats").status, 401);
    EXPECT_EQ(client().post("/v1/srs/1/review", {{"grade", "ok"}}).status, 401);
}

// Study days follow the configured offset: with UTC, the day turns at 04:00 UTC.
class SrsUtcTest : public SrsTest {
protected:
    // The offset is set before the base SetUp and cleared only after the base TearDown. The
    // fixture's server therefore sees +00:00 throughout, and later tests do not inherit it.
    void SetUp() override {
        ::setenv("LUMO_TZ_OFFSET", "+00:00", 1);
        SrsTest::SetUp();
    }
    void TearDown() override {
        SrsTest::TearDown();
        ::unsetenv("LUMO_TZ_OFFSET");
    }
};

// Graded at 20:30 UTC, the review belongs to the study day that began at 04:00 UTC. It still
// counts at 03:59 and no longer at 04:01.
TEST_F(SrsUtcTest, theDayTurnsAtFourInTheConfiguredZone) {
    clock().set(kBeforeRollover);  // 20:30 UTC
    const auto alice = registerUser("alice@example.com");
    grade(alice, addWord(alice, "a"), "easy");
    clock().set(kBeforeRollover + 7 * kHour + 29 * kMinute);  // 03:59 UTC
    EXPECT_EQ(stats(alice)["reviewedToday"], 1);
    clock().set(kBeforeRollover + 7 * kHour + 31 * kMinute);  // 04:01 UTC
    EXPECT_EQ(stats(alice)["reviewedToday"], 0);
}

}  // namespace
}  // namespace lumo::server
