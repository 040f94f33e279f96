#pragma once
// FSRS-6 review scheduler: a pure function of (card, grade, time, parameters).
// No clock reads, no storage; the same inputs always give the same schedule,
// fuzz included (its random draw is seeded from the review itself).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::server::srs {

// Milliseconds since 1970-01-01 UTC.
using Millis = std::int64_t;

enum class State { New = 0, Learning = 1, Review = 2, Relearning = 3 };
enum class Grade { Again = 1, Hard = 2, Good = 3, Easy = 4 };

// The client's words for the four grades: "forgot", "hard", "ok", "easy".
std::optional<Grade> gradeFromName(std::string_view name);
std::string_view gradeName(Grade grade);
std::string_view stateName(State state);
std::optional<State> stateFromName(std::string_view name);

inline constexpr std::array<double, 21> kDefaultWeights{
    0.212,  1.2931, 2.3065, 8.2956, 6.4133, 0.8334, 3.0194, 0.001,  1.8722, 0.1666, 0.796,
    1.4835, 0.0614, 0.2629, 1.6483, 0.6014, 1.8729, 0.5425, 0.0912, 0.0658, 0.1542};

struct Params {
    std::array<double, 21> w = kDefaultWeights;
    double desiredRetention = 0.9;
    std::vector<int> learningStepsMinutes{1, 10};
    std::vector<int> relearningStepsMinutes{10};
    int maximumInterval = 36500;  // days
    bool enableFuzz = true;
};

struct Card {
    State state = State::New;
    Millis due = 0;
    double stability = 0;
    double difficulty = 0;
    int elapsedDays = 0;    // days between the last two reviews
    int scheduledDays = 0;  // the interval given at the last review
    int reps = 0;
    int lapses = 0;
    int learningSteps = 0;  // index into the (re)learning steps
    std::optional<Millis> lastReview;
};

struct ReviewLog {
    Grade grade = Grade::Good;
    Millis reviewedAt = 0;
    int elapsedDays = 0;
    State stateBefore = State::New;
    State stateAfter = State::New;
    double stabilityBefore = 0;
    double stabilityAfter = 0;
    double difficultyBefore = 0;
    double difficultyAfter = 0;
    Millis dueBefore = 0;
    Millis dueAfter = 0;
    int scheduledDays = 0;  // the new interval
};

struct ReviewResult {
    Card card;
    ReviewLog log;
};

class Scheduler {
public:
    // Throws std::invalid_argument for a retention outside (0, 1], a maximum interval below 1
    // or a negative step.
    explicit Scheduler(Params params = {});

    ReviewResult review(const Card& card, Grade grade, Millis now) const;

    // Probability of recall at `now` (0 for a new card); whole days since the last review.
    double retrievability(const Card& card, Millis now) const;

    const Params& params() const { return _params; }

private:
    struct Memory {
        double difficulty;
        double stability;
    };
    Memory nextMemory(const Memory& m, int elapsedDays, Grade g, std::optional<double> r) const;
    double forgettingCurve(double elapsedDays, double stability) const;
    double initDifficulty(Grade g) const;
    double nextDifficulty(double d, Grade g) const;
    int nextInterval(double stability, int elapsedDays, double fuzzFactor) const;

    Params _params;
    double _decay;
    double _factor;
    double _intervalModifier;
};

// Same as Scheduler(params).review(card, grade, now).
ReviewResult review(const Card& card, Grade grade, Millis now, const Params& params = {});

namespace detail {
// What the reference implementation computes with JavaScript numbers; exposed for tests.
double roundTo8(double x);
double jsRound(double x);
std::string jsNumberToString(double x);
double aleaFirst(std::string_view seed);
std::int64_t utcDaysBetween(Millis from, Millis to);
}  // namespace detail

}  // namespace lumo::server::srs
