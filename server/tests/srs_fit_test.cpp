// Review weights fitted to a learner's own log, and their use by the scheduler.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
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

// One day in milliseconds.
constexpr Millis kDay = 86'400'000;
constexpr Millis kStart = 1'767'254'400'000;  // 2026-01-01 08:00 UTC

TEST(SrsFit, PredictedRecallIsTheSchedulersRetrievability) {
    // One card reviewed at the same hour on each day, fuzz off: the scheduler's whole days and
    // the model's agree, so its retrievability before each review is the model's prediction.
    // Drawn weights too, with a strong pull of difficulty to its mean and same-day terms that matter.
    Weights drawn = test::drawWeights(4, 0.3);
    drawn[7] = 0.3;
    // Runs the same plan under both the default and the drawn weights.
    for (const Weights& w : {kDefaultWeights, drawn}) {
        Params params;
        params.w = w;
        params.enableFuzz = false;
        const Scheduler scheduler(params);
        // Each pair is the days since the previous review and the grade; zero-day steps are
        // same-day repeats.
        const std::vector<std::pair<int, Grade>> plan{
            {0, Grade::Hard},  {0, Grade::Good}, {0, Grade::Good}, {3, Grade::Good}, {9, Grade::Again},
            {0, Grade::Again}, {0, Grade::Good}, {2, Grade::Hard}, {15, Grade::Easy}, {1, Grade::Again},
            {40, Grade::Good}, {0, Grade::Easy}, {7, Grade::Hard}};
        Card card;
        Millis now = kStart;
        std::vector<LoggedReview> log;
        std::vector<double> expected;
        for (const auto& [days, grade] : plan) {
            // A zero-day step after the first review adds ten minutes (600000 ms), so same-day
            // reviews keep distinct, ordered times.
            now += days * kDay + (days == 0 && !log.empty() ? 600'000 : 0);
            // Only reviews on a later day collect the scheduler's retrievability just before them;
            // the test expects predictedRecall to yield one value per such review, hence the size
            // check.
            if (!log.empty() && days > 0) expected.push_back(scheduler.retrievability(card, now));
            card = scheduler.review(card, grade, now).card;
            // Every review is logged on card number 7, making a single history.
            log.push_back({7, now, grade});
        }
        const auto predicted = predictedRecall(w, historiesFrom(log));
        ASSERT_EQ(predicted.size(), expected.size());
        for (std::size_t i = 0; i < predicted.size(); ++i)
            EXPECT_NEAR(predicted[i], expected[i], 1e-6) << "review " << i << (w == drawn ? ", drawn weights" : "");
    }
}

// Up to 1200 cards at 12 new a day from a fixed seed; the log must hold more than 4000 predicted
// reviews.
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
    // The 0.002 margin allows for noise: the fit may land slightly above the truth's loss on the
    // same log.
    EXPECT_LT(result.lossAfter, trueLoss + 0.002);
    // The predictions, not each weight, are what the log pins down: they match the truth's.
    const auto fitted = predictedRecall(result.weights, histories);
    const auto actual = predictedRecall(truth, histories);
    double gap = 0;
    for (std::size_t i = 0; i < fitted.size(); ++i) gap += std::abs(fitted[i] - actual[i]);
    // The mean absolute gap in predicted recall must stay below 0.02.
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
    // Twelve days at two new cards a day stays under 64 usable reviews, and the fit keeps the
    // defaults unchanged.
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
    // Setting fullReviews just past minReviews makes any log above the minimum count as full,
    // which gives an unblended fit to compare with.
    unblended.fullReviews = unblended.minReviews + 1;
    const auto blended = fitWeights(histories);
    const auto full = fitWeights(histories, unblended);
    // Skipped rather than failed when either fit does no better than the defaults.
    if (!blended.fitted || !full.fitted) GTEST_SKIP() << "no better than the defaults on this log";
    // The share rises linearly from 0 at 64 reviews to 1 at 400: with 232 reviews it is
    // (232-64)/336 = 0.5, and each weight is half fitted, half default.
    const double share = static_cast<double>(n - 64) / (400 - 64);
    for (int i = 0; i < 21; ++i)
        EXPECT_NEAR(blended.weights[i], share * full.weights[i] + (1 - share) * kDefaultWeights[i], 1e-9) << i;
}

// ------------------------------------------------------------------ stored and used

class SrsWeights : public test::ServerTest {
protected:
    // Keeps the database URL and data directory the server was configured with, so the admin
    // command runs on the same data.
    void configure(AppConfig& config) override {
        _dbUrl = config.databaseUrl;
        _dataDir = config.dataDir;
    }
    // Runs `lumo-server --db … --data … admin ARGS` on this test's database: exit status, and
    // what it wrote to stdout and stderr together.
    std::pair<int, std::string> adminCommand(const std::vector<std::string>& args) {
        // The fixed arguments come before admin, then the caller's.
        std::vector<std::string> argv{LUMO_SERVER_BIN, "--db", _dbUrl, "--data", _dataDir.string(), "admin"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> cargv;
        // execv needs a null-terminated array of mutable char*; the pointers stay valid while argv
        // lives.
        for (auto& a : argv) cargv.push_back(a.data());
        cargv.push_back(nullptr);
        int fds[2];
        if (::pipe(fds) != 0) return {-1, "pipe failed"};
        const pid_t pid = ::fork();
        // In the child, both stdout and stderr go to the pipe's write end; exit status 127 reports
        // a failed execv.
        if (pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::execv(LUMO_SERVER_BIN, cargv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        std::string output;
        char buf[4096];
        // The parent closed its write end first, so read returns 0 once the child closes its
        // copies, which ends the loop.
        for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) output.append(buf, static_cast<std::size_t>(n));
        ::close(fds[0]);
        int status = 0;
        ::waitpid(pid, &status, 0);
        // Reports -1 when the child did not exit normally, for example when a signal ended it.
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
    }
    // Looks up an already registered user's id by email.
    long long userId(const std::string& email) {
        long long id = 0;
        db().read([&](soci::session& s) { s << "select id from users where email = :e", soci::use(email), soci::into(id); });
        return id;
    }
    std::string newCard(const std::string& token, const std::string& term) {
        // Saves a vocab item and returns its id string for review URLs; a non-201 status is
        // recorded as a failure, but the caller continues.
        const auto saved = client().post("/v1/vocab", {{"term", term}, {"meaningVi", "x"}}, token);
        EXPECT_EQ(saved.status, 201);
        return saved.json()["id"].get<std::string>();
    }
    // Writes a synthetic log as the learner's own: a card for each of its card numbers, then the reviews.
    void seedLog(long long user, const std::vector<LoggedReview>& log) {
        // The highest card number in the log; cards 1 up to it are created, so each logged number
        // must be between 1 and it.
        long long cards = 0;
        for (const auto& r : log) cards = std::max<long long>(cards, r.card);
        db().write([&](soci::session& s) {
            std::map<long long, long long> cardOf;
            for (long long card = 1; card <= cards; ++card) {
                const std::string term = "w" + std::to_string(card);
                long long id = 0;
                // Inserts the item, then reads its id back by user and term_key.
                s << "insert into vocab_items (user_id, term, term_key, source_type, created_at) "
                     "values (:u, :t, :k, 'manual', 0)",
                    soci::use(user), soci::use(term), soci::use(term);
                s << "select id from vocab_items where user_id = :u and term_key = :k", soci::use(user),
                    soci::use(term), soci::into(id);
                // Creates the item's card with due 0, leaving the other columns at their defaults.
                s << "insert into srs_cards (vocab_id, user_id, due, created_at) values (:v, :u, 0, 0)", soci::use(id),
                    soci::use(user);
                cardOf[card] = id;
            }
            for (const auto& r : log) {
                const long long card = cardOf.at(r.card);
                const int grade = static_cast<int>(r.grade);
                long long at = r.at;
                // Only user, card, grade and time come from the log; every before and after column
                // is written as 0.
                s << "insert into srs_review_log (user_id, card_id, grade, reviewed_at, elapsed_days, scheduled_days, "
                     "state_before, state_after, stability_before, stability_after, difficulty_before, "
                     "difficulty_after, due_before, due_after) values (:u, :c, :g, :t, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)",
                    soci::use(user), soci::use(card), soci::use(grade), soci::use(at);
            }
        });
    }

private:
    std::string _dbUrl;
    std::filesystem::path _dataDir;
};

TEST_F(SrsWeights, TheNextReviewUsesTheLearnersOwnWeightsAndNoOneElses) {
    const auto ana = registerUser("ana@example.com");
    const auto binh = registerUser("binh@example.com");
    StoredWeights mine;
    mine.weights = kDefaultWeights;
    mine.weights[2] = 17.5;  // the stability after a first "ok"
    mine.fittedAt = clock().now();
    mine.reviewsUsed = 900;
    // Weights are stored for the first user only; the second has none saved.
    db().write([&](soci::session& s) { WeightsRepository(s).save(userId("ana@example.com"), mine); });

    const auto a = client().post("/v1/srs/" + newCard(ana, "harbour") + "/review", {{"grade", "ok"}}, ana);
    const auto b = client().post("/v1/srs/" + newCard(binh, "harbour") + "/review", {{"grade", "ok"}}, binh);
    ASSERT_EQ(a.status, 200);
    ASSERT_EQ(b.status, 200);
    // A first "ok" on a new card takes its stability from weight 2, so the first user gets 17.5
    // and the other the default.
    EXPECT_DOUBLE_EQ(a.json()["stability"].get<double>(), 17.5);
    EXPECT_DOUBLE_EQ(b.json()["stability"].get<double>(), kDefaultWeights[2]);

    const auto statsA = client().get("/v1/srs/stats", ana).json();
    const auto statsB = client().get("/v1/srs/stats", binh).json();
    // Stats report personalisation and the stored review count only for the user with saved
    // weights.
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
    seedLog(chi, log);

    // The first run fits the seeded log and stores the result.
    const auto first = fitLearner(db(), clock().now(), chi);
    ASSERT_TRUE(first.refitted);
    ASSERT_TRUE(first.personalised);
    EXPECT_LT(first.lossAfter, first.lossBefore);
    const auto stored = db().read([&](soci::session& s) { return WeightsRepository(s).find(chi); });
    ASSERT_TRUE(stored);
    // The stored count matches the reviews the fit used.
    EXPECT_EQ(stored->reviewsUsed, static_cast<long long>(first.reviewsUsed));
    EXPECT_NE(stored->weights, kDefaultWeights);

    const auto again = fitLearner(db(), clock().now(), chi);
    // With no new reviews since, a second run skips refitting; force overrides that check.
    EXPECT_FALSE(again.refitted) << "the log has not grown since";
    FitJobOptions force;
    force.force = true;
    EXPECT_TRUE(fitLearner(db(), clock().now(), chi, force).refitted);
}

TEST_F(SrsWeights, TheFitCommandReportsEachLearnerAndRefusesAnUnknownOne) {
    if (test::usingPostgres()) GTEST_SKIP() << "the binary runs on this test's SQLite file";
    const auto dungToken = registerUser("dung@example.com");
    registerUser("em@example.com");
    const long long dung = userId("dung@example.com"), em = userId("em@example.com");
    test::SimulationOptions sim;
    sim.newPerDay = 8;
    sim.maxCards = 500;
    seedLog(dung, test::simulateLearner(test::drawWeights(31, 0.3), sim));
    test::SimulationOptions small;
    small.days = 5;
    small.newPerDay = 2;
    seedLog(em, test::simulateLearner(test::drawWeights(32), small));

    // An unknown address exits with 1 and names it; --user without a value exits with 2.
    const auto [unknown, unknownOut] = adminCommand({"fit-srs", "--user", "nobody@example.com"});
    EXPECT_EQ(unknown, 1);
    EXPECT_NE(unknownOut.find("no account nobody@example.com"), std::string::npos) << unknownOut;
    EXPECT_EQ(adminCommand({"fit-srs", "--user"}).first, 2);

    // Without --user every learner is reported on its own line, the first-registered user first:
    // the large log is fitted, and the five-day log keeps the defaults.
    const auto [status, out] = adminCommand({"fit-srs"});
    ASSERT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    // Splits the output on newlines; any trailing text without a newline is dropped.
    for (std::size_t at = 0, nl; (nl = out.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(out.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 2u) << out;
    EXPECT_EQ(lines[0].rfind("user " + std::to_string(dung) + ": fitted", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1].rfind("user " + std::to_string(em) + ": defaults (too few reviews)", 0), 0u) << lines[1];
    // What the command stored is what the server now uses.
    EXPECT_EQ(client().get("/v1/srs/stats", dungToken).json()["personalised"], true);

    // The test expects the address to match regardless of case, and a log unchanged since the last
    // fit to be reported as unchanged.
    const auto [again, againOut] = adminCommand({"fit-srs", "--user", "DUNG@example.com"});
    EXPECT_EQ(again, 0);
    EXPECT_NE(againOut.find("unchanged"), std::string::npos) << againOut;
}

}  // namespace
