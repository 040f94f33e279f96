// Review weights fitted to a learner's own log, and their use by the scheduler.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <numeric>

#include "srs/fit.h"
#include "srs/fit_job.h"
#include "srs/weights_repository.h"
#include "support/review_simulation.h"
#include "support/test_server.h"

using namespace lumo::server;
using namespace lumo::server::srs;

namespace {

constexpr Millis kDay = 86'400'000;
constexpr Millis kStart = 1'767'254'400'000;  // 2026-01-01 08:00 UTC

TEST(SrsFit, PredictedRecallIsTheSchedulersRetrievability) {
    // One card reviewed at the same hour on each day, fuzz off: the scheduler's whole days and
    // the model's agree, so its retrievability before each review is the model's prediction.
    Params params;
    params.enableFuzz = false;
    const Scheduler scheduler(params);
    const std::vector<std::pair<int, Grade>> plan{{0, Grade::Good}, {0, Grade::Good}, {3, Grade::Good},
                                                  {9, Grade::Again}, {0, Grade::Good}, {2, Grade::Hard},
                                                  {15, Grade::Easy}, {40, Grade::Good}};
    Card card;
    Millis now = kStart;
    std::vector<LoggedReview> log;
    std::vector<double> expected;
    for (const auto& [days, grade] : plan) {
        now += days * kDay + (days == 0 && !log.empty() ? 600'000 : 0);
        if (!log.empty() && days > 0) expected.push_back(scheduler.retrievability(card, now));
        card = scheduler.review(card, grade, now).card;
        log.push_back({7, now, grade});
    }
    const auto predicted = predictedRecall(kDefaultWeights, historiesFrom(log));
    ASSERT_EQ(predicted.size(), expected.size());
    for (std::size_t i = 0; i < predicted.size(); ++i) EXPECT_NEAR(predicted[i], expected[i], 1e-6) << "review " << i;
}

TEST(SrsFit, RecoversTheWeightsOfACleanSyntheticLog) {
    const Weights truth = test::drawWeights(11, 0.3);
    test::SimulationOptions sim;
    sim.seed = 5;
    sim.newPerDay = 12;
    sim.maxCards = 1200;
    const auto histories = historiesFrom(test::simulateLearner(truth, sim));
    ASSERT_GT(predictedReviews(histories), 4000u);

    const auto result = fitWeights(histories);
    ASSERT_TRUE(result.fitted);
    EXPECT_LT(result.lossAfter, result.lossBefore);
    // As good as the truth on the log it came from (within noise), clearly better than the defaults.
    const double trueLoss = logLoss(truth, histories);
    EXPECT_LT(result.lossAfter, trueLoss + 0.002);
    // The predictions, not each weight, are what the log pins down: they match the truth's.
    const auto fitted = predictedRecall(result.weights, histories);
    const auto actual = predictedRecall(truth, histories);
    double gap = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i) gap += std::abs(fitted[i] - actual[i]);
    EXPECT_LT(gap / static_cast<double>(fitted.size()), 0.02);
    // The forgetting curve's decay and the first good answer's stability are well identified.
    EXPECT_NEAR(result.weights[20], truth[20], 0.25 * truth[20]);
    EXPECT_NEAR(result.weights[2], truth[2], 0.3 * truth[2]);
}

TEST(SrsFit, ATinyLogKeepsTheDefaults) {
    test::SimulationOptions sim;
    sim.days = 12;
    sim.newPerDay = 2;
    const auto histories = historiesFrom(test::simulateLearner(test::drawWeights(3), sim));
    const auto result = fitWeights(histories);
    EXPECT_LT(result.reviewsUsed, 64u);
    EXPECT_FALSE(result.fitted);
    EXPECT_EQ(result.weights, kDefaultWeights);
}

TEST(SrsFit, AMidSizedLogIsBlendedTowardsTheDefaults) {
    test::SimulationOptions sim;
    sim.days = 40;
    sim.newPerDay = 4;
    const auto histories = historiesFrom(test::simulateLearner(test::drawWeights(8, 0.3), sim));
    const auto n = predictedReviews(histories);
    ASSERT_GT(n, 64u);
    ASSERT_LT(n, 400u);
    FitOptions unblended;
    unblended.fullReviews = unblended.minReviews + 1;
    const auto blended = fitWeights(histories);
    const auto full = fitWeights(histories, unblended);
    if (!blended.fitted || !full.fitted) GTEST_SKIP() << "no better than the defaults on this log";
    const double share = static_cast<double>(n - 64) / (400 - 64);
    for (int i = 0; i < 21; ++i)
        EXPECT_NEAR(blended.weights[i], share * full.weights[i] + (1 - share) * kDefaultWeights[i], 1e-9) << i;
}

// ------------------------------------------------------------------ stored and used

class SrsWeights : public test::ServerTest {
protected:
    long long userId(const std::string& email) {
        long long id = 0;
        db().read([&](soci::session& s) { s << "select id from users where email = :e", soci::use(email), soci::into(id); });
        return id;
    }
    std::string newCard(const std::string& token, const std::string& term) {
        const auto saved = client().post("/v1/vocab", {{"term", term}, {"meaningVi", "x"}}, token);
        EXPECT_EQ(saved.status, 200);
        return saved.json()["id"].get<std::string>();
    }
};

TEST_F(SrsWeights, TheNextReviewUsesTheLearnersOwnWeightsAndNoOneElses) {
    const auto ana = registerUser("ana@example.com");
    const auto binh = registerUser("binh@example.com");
    StoredWeights mine;
    mine.weights = kDefaultWeights;
    mine.weights[2] = 17.5;  // the stability after a first "ok"
    mine.fittedAt = clock().now();
    mine.reviewsUsed = 900;
    db().write([&](soci::session& s) { WeightsRepository(s).save(userId("ana@example.com"), mine); });

    const auto a = client().post("/v1/srs/" + newCard(ana, "harbour") + "/review", {{"grade", "ok"}}, ana);
    const auto b = client().post("/v1/srs/" + newCard(binh, "harbour") + "/review", {{"grade", "ok"}}, binh);
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    EXPECT_DOUBLE_EQ(a.json()["stability"].get<double>(), 17.5);
    EXPECT_DOUBLE_EQ(b.json()["stability"].get<double>(), kDefaultWeights[2]);

    const auto statsA = client().get("/v1/srs/stats", ana).json();
    const auto statsB = client().get("/v1/srs/stats", binh).json();
    EXPECT_EQ(statsA["personalised"], true);
    EXPECT_EQ(statsA["reviewsUsed"], 900);
    EXPECT_EQ(statsB["personalised"], false);
    EXPECT_EQ(statsB["reviewsUsed"], 0);
}

TEST_F(SrsWeights, TheJobFitsAGrownLogStoresItAndSkipsItUntilItGrowsAgain) {
    registerUser("chi@example.com");
    const long long chi = userId("chi@example.com");
    test::SimulationOptions sim;
    sim.newPerDay = 8;
    sim.maxCards = 600;
    const auto log = test::simulateLearner(test::drawWeights(21, 0.3), sim);
    db().write([&](soci::session& s) {
        // Cards for the log's card ids, then the log itself.
        for (long long card = 1; card <= 600; ++card) {
            const std::string term = "w" + std::to_string(card);
            long long id = 0;
            s << "insert into vocab_items (user_id, term, term_key, source_type, created_at) values (:u, :t, :k, 'manual', 0)",
                soci::use(chi), soci::use(term), soci::use(term);
            s << "select id from vocab_items where user_id = :u and term_key = :k", soci::use(chi), soci::use(term),
                soci::into(id);
            s << "insert into srs_cards (vocab_id, user_id, due, created_at) values (:v, :u, 0, 0)", soci::use(id),
                soci::use(chi);
        }
        std::map<long long, long long> cardOf;
        long long vid = 0, n = 0;
        soci::statement st = (s.prepare << "select vocab_id from srs_cards where user_id = :u order by vocab_id",
                              soci::use(chi), soci::into(vid));
        st.execute();
        while (st.fetch()) cardOf[++n] = vid;
        for (const auto& r : log) {
            const long long card = cardOf.at(r.card);
            const int grade = static_cast<int>(r.grade);
            long long at = r.at;
            s << "insert into srs_review_log (user_id, card_id, grade, reviewed_at, elapsed_days, scheduled_days, "
                 "state_before, state_after, stability_before, stability_after, difficulty_before, difficulty_after, "
                 "due_before, due_after) values (:u, :c, :g, :t, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
                soci::use(chi), soci::use(card), soci::use(grade), soci::use(at);
        }
    });

    const auto first = fitLearner(db(), clock().now(), chi);
    ASSERT_TRUE(first.refitted);
    ASSERT_TRUE(first.personalised);
    EXPECT_LT(first.lossAfter, first.lossBefore);
    const auto stored = db().read([&](soci::session& s) { return WeightsRepository(s).find(chi); });
    ASSERT_TRUE(stored);
    EXPECT_EQ(stored->reviewsUsed, static_cast<long long>(first.reviewsUsed));
    EXPECT_NE(stored->weights, kDefaultWeights);

    const auto again = fitLearner(db(), clock().now(), chi);
    EXPECT_FALSE(again.refitted) << "the log has not grown since";
    FitJobOptions force;
    force.force = true;
    EXPECT_TRUE(fitLearner(db(), clock().now(), chi, force).refitted);
}

}  // namespace
