// The scheduler against vectors recorded from ts-fsrs (scripts/oracle/fsrs/gen.mjs).
#include "srs/fsrs.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace lumo::server::srs {
namespace {

using nlohmann::json;
// Milliseconds in a day: 24 × 60 × 60 × 1000 = 86,400,000.
constexpr Millis kDay = 86'400'000;

// The vectors file is parsed once, into a function-local static set by a lambda called at once. It
// is read from the test data folder when that is defined, or else next to this source. A file that
// is missing or unreadable throws.
const json& vectors() {
    static const json data = [] {
#ifdef LUMO_SERVER_TEST_DATA
        const auto path = std::filesystem::path(LUMO_SERVER_TEST_DATA) / "fsrs_vectors.json";
#else
        const auto path = std::filesystem::path(__FILE__).parent_path() / "data" / "fsrs_vectors.json";
#endif
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot open " + path.string());
        return json::parse(in);
    }();
    return data;
}

// Maps the reference's grade names. Any name not matched falls through to Easy. These names differ
// from the client's words tested at 473.
Grade gradeOf(const std::string& name) {
    if (name == "again") return Grade::Again;
    if (name == "hard") return Grade::Hard;
    if (name == "good") return Grade::Good;
    return Grade::Easy;
}

// .value() throws std::bad_optional_access for a state name stateFromName does not know.
State stateOf(const json& j) { return stateFromName(j.get<std::string>()).value(); }

class ReferenceVectors : public ::testing::TestWithParam<std::size_t> {};

// Each case builds its Scheduler from the case's fuzz flag and maximum interval. It then applies
// the steps in order, feeding each resulting card into the next step. An early mismatch therefore
// carries into later comparisons.
TEST_P(ReferenceVectors, matchesReferenceScheduleStepByStep) {
    const json& c = vectors()["cases"][GetParam()];
    Params params;
    params.enableFuzz = c["fuzz"].get<bool>();
    params.maximumInterval = c["maximumInterval"].get<int>();
    const Scheduler scheduler(params);

    Card card;
    card.due = c["start"].get<Millis>();
    int index = 0;
    for (const json& step : c["steps"]) {
        SCOPED_TRACE("step " + std::to_string(index++) + " (" + step["grade"].get<std::string>() + ")");
        const Millis now = step["now"].get<Millis>();
        // The card before the review is kept so the log's dueBefore can be checked against it.
        const Card before = card;
        const auto [next, log] = scheduler.review(card, gradeOf(step["grade"]), now);
        const json& want = step["card"];

        // The reference lets hard < good < easy push an interval past the maximum; here the
        // maximum holds.
        int wantDays = want["scheduledDays"].get<int>();
        Millis wantDue = want["due"].get<Millis>();
        // An interval above the maximum is clamped in the expected values too. For example, with a
        // maximum of 100 days and a reference of 120, the expectation becomes 100 days and a due
        // of now + 100 × kDay.
        if (wantDays > params.maximumInterval) {
            wantDays = params.maximumInterval;
            wantDue = now + wantDays * kDay;
        }

        EXPECT_EQ(next.state, stateOf(want["state"]));
        EXPECT_EQ(next.due, wantDue);
        // Stability and difficulty may differ from the reference by 1e-8. The log's before-values
        // at 448 must match within a few ULPs, since they are copied rather than computed.
        EXPECT_NEAR(next.stability, want["stability"].get<double>(), 1e-8);
        EXPECT_NEAR(next.difficulty, want["difficulty"].get<double>(), 1e-8);
        EXPECT_EQ(next.elapsedDays, want["elapsedDays"].get<int>());
        EXPECT_EQ(next.scheduledDays, wantDays);
        EXPECT_LE(next.scheduledDays, params.maximumInterval);
        EXPECT_EQ(next.reps, want["reps"].get<int>());
        EXPECT_EQ(next.lapses, want["lapses"].get<int>());
        EXPECT_EQ(next.learningSteps, want["learningSteps"].get<int>());
        EXPECT_EQ(next.lastReview, want["lastReview"].get<Millis>());

        const json& wantLog = step["log"];
        EXPECT_EQ(log.grade, gradeOf(wantLog["grade"]));
        EXPECT_EQ(log.stateBefore, stateOf(wantLog["stateBefore"]));
        EXPECT_EQ(log.elapsedDays, wantLog["elapsedDays"].get<int>());
        EXPECT_DOUBLE_EQ(log.stabilityBefore, wantLog["stabilityBefore"].get<double>());
        EXPECT_DOUBLE_EQ(log.difficultyBefore, wantLog["difficultyBefore"].get<double>());
        EXPECT_EQ(log.stateAfter, next.state);
        EXPECT_EQ(log.stabilityAfter, next.stability);
        EXPECT_EQ(log.difficultyAfter, next.difficulty);
        EXPECT_EQ(log.dueBefore, before.due);
        EXPECT_EQ(log.dueAfter, next.due);
        EXPECT_EQ(log.reviewedAt, now);

        // Retrievability is checked for the new card at each time the vector lists, to the same
        // tolerance.
        for (const json& r : step["retrievability"])
            EXPECT_NEAR(scheduler.retrievability(next, r["at"].get<Millis>()), r["r"].get<double>(), 1e-8);
        card = next;
    }
}

// Test names must contain only letters, digits and underscores, so every other character in a case
// name becomes '_'.
std::string caseName(const ::testing::TestParamInfo<std::size_t>& info) {
    std::string name = vectors()["cases"][info.param]["name"].get<std::string>();
    for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return name;
}

// One test instance is made per case, by index. The count comes from the vectors file when the
// suite is instantiated.
INSTANTIATE_TEST_SUITE_P(Fsrs, ReferenceVectors,
                         ::testing::Range<std::size_t>(0, vectors()["cases"].size()), caseName);

TEST(FsrsGrades, onlyTheClientsFourWordsAreGrades) {
    EXPECT_EQ(gradeFromName("forgot"), Grade::Again);
    EXPECT_EQ(gradeFromName("hard"), Grade::Hard);
    EXPECT_EQ(gradeFromName("ok"), Grade::Good);
    EXPECT_EQ(gradeFromName("easy"), Grade::Easy);
    // The client's words are matched exactly. Case, surrounding spaces, the reference's own names
    // and digits are all refused.
    for (const char* bad : {"", "again", "good", "Easy", "OK", " ok", "1"})
        EXPECT_EQ(gradeFromName(bad), std::nullopt) << bad;
    // gradeName and gradeFromName round-trip for all four grades.
    for (Grade g : {Grade::Again, Grade::Hard, Grade::Good, Grade::Easy}) EXPECT_EQ(gradeFromName(gradeName(g)), g);
}

TEST(FsrsClock, aClockThatWentBackwardsCountsAsSameDay) {
    const Scheduler scheduler;
    const Millis t0 = 1'705'311'000'000;
    // An Easy first review moves a new card straight to Review, as the assertion requires.
    Card card = scheduler.review(Card{}, Grade::Easy, t0).card;
    ASSERT_EQ(card.state, State::Review);

    const auto sameDay = scheduler.review(card, Grade::Good, t0 + 60'000);
    // A review time three days before the last review gives elapsedDays 0. It yields the same
    // stability and difficulty as a review one minute after it.
    const auto backwards = scheduler.review(card, Grade::Good, t0 - 3 * kDay);
    EXPECT_EQ(backwards.card.elapsedDays, 0);
    EXPECT_DOUBLE_EQ(backwards.card.stability, sameDay.card.stability);
    EXPECT_DOUBLE_EQ(backwards.card.difficulty, sameDay.card.difficulty);
    EXPECT_GE(backwards.card.stability, card.stability);
}

TEST(FsrsParams, rejectsParametersThatCannotSchedule) {
    auto make = [](auto change) {
        Params p;
        change(p);
        return p;
    };
    // A desired retention of 0 or above 1, a maximum interval of 0 and a negative learning step
    // all throw invalid_argument. A retention of exactly 1 is accepted.
    EXPECT_THROW(Scheduler(make([](Params& p) { p.desiredRetention = 0; })), std::invalid_argument);
    EXPECT_THROW(Scheduler(make([](Params& p) { p.desiredRetention = 1.01; })), std::invalid_argument);
    EXPECT_THROW(Scheduler(make([](Params& p) { p.maximumInterval = 0; })), std::invalid_argument);
    EXPECT_THROW(Scheduler(make([](Params& p) { p.learningStepsMinutes = {1, -5}; })), std::invalid_argument);
    EXPECT_NO_THROW(Scheduler(make([](Params& p) { p.desiredRetention = 1; })));
}

TEST(FsrsSteps, withoutRelearningStepsALapseStaysInReview) {
    Params p;
    p.relearningStepsMinutes = {};
    // Fuzz is off so the lapse's due date is exact.
    p.enableFuzz = false;
    const Scheduler scheduler(p);
    const Millis t0 = 1'705'311'000'000;
    const Card card = scheduler.review(Card{}, Grade::Easy, t0).card;
    // The lapse is reviewed exactly at its due time, so its new due is that time plus
    // scheduledDays whole days.
    const auto lapse = scheduler.review(card, Grade::Again, card.due);
    EXPECT_EQ(lapse.card.state, State::Review);
    EXPECT_EQ(lapse.card.lapses, 1);
    EXPECT_GE(lapse.card.scheduledDays, 1);
    EXPECT_EQ(lapse.card.due, card.due + lapse.card.scheduledDays * kDay);
}

// The fuzz seed is built from JavaScript's text of a number; these forms all occur.
TEST(FsrsSeed, numbersPrintAsJavaScriptPrintsThem) {
    // Pairs of a number and the text it must print as. Small integers print without a fraction.
    // 0.1 + 0.2 needs 17 significant digits. Exponent form appears from 1e21 upward and below
    // 1e-6, as 1e-7 shows.
    const std::pair<double, const char*> cases[] = {
        {0, "0"},           {1705311000000, "1705311000000"}, {-2.5, "-2.5"},        {123.456, "123.456"},
        {0.000001, "0.000001"}, {1e-7, "1e-7"},              {1.5e21, "1.5e+21"},    {1e21, "1e+21"},
        {0.1 + 0.2, "0.30000000000000004"}, {5.11217071 * 1.2931, "6.610547945101"}};
    for (const auto& [value, text] : cases) EXPECT_EQ(detail::jsNumberToString(value), text) << text;
}

}  // namespace
}  // namespace lumo::server::srs
