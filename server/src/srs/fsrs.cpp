/*
 * Implements the FSRS-6 scheduler so that its numbers follow the JavaScript reference: values are
 * rounded to eight decimals with a JavaScript-style round, and fuzz comes from the first draw of
 * an Alea generator seeded by a string built from the review. The constructor checks the
 * parameters and derives the decay, the curve factor and the interval modifier from `w[20]` and
 * the desired retention. `review` counts the elapsed whole UTC days and updates difficulty and
 * stability through `nextMemory`. It then either keeps the card in its learning steps or gives a
 * fuzzed interval that keeps hard, good and easy in order. The free `review` builds a new
 * Scheduler on each call.
 */
#include "srs/fsrs.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <stdexcept>
#include <string>

namespace lumo::server::srs {

namespace {

constexpr Millis kMinute = 60'000;
constexpr Millis kDay = 86'400'000;
// Every stability update is clamped to these bounds; the upper one is 100 years in days.
constexpr double kMinStability = 0.001;
constexpr double kMaxStability = 36500;

// Returns hi when lo > hi, because the minimum is applied last.
double clamp(double v, double lo, double hi) { return std::min(std::max(v, lo), hi); }

// JavaScript's ToUint32 for the non-negative values the hash produces.
double toUint32(double x) { return std::fmod(std::trunc(x), 4294967296.0); }

// The string hash that seeds the Alea generator (Johannes Baagøe's Mash).
class Mash {
public:
    // Each byte is folded into `_n`, which persists across calls. Successive calls on one Mash
    // therefore give different values even for the same input.
    double operator()(std::string_view data) {
        for (unsigned char ch : data) {
            _n += ch;
            double h = 0.02519603282416938 * _n;
            _n = toUint32(h);
            h -= _n;
            h *= _n;
            _n = toUint32(h);
            h -= _n;
            _n += h * 4294967296.0;
        }
        return toUint32(_n) * 2.3283064365386963e-10;
    }

private:
    double _n = 4022871197.0;
};

// Whole-minute and whole-day offsets as the reference adds them to a Date.
Millis addMinutes(Millis t, double minutes) { return t + static_cast<Millis>(minutes) * kMinute; }
// A day is exactly 86,400,000 ms, with no time zones and no daylight saving.
Millis addDays(Millis t, int days) { return t + static_cast<Millis>(days) * kDay; }

// Rounds towards negative infinity rather than towards zero. For example, floorDiv(-1, kDay) is -1
// where -1 / kDay is 0, so a time just before the epoch falls on the previous day.
Millis floorDiv(Millis a, Millis b) {
    Millis q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

struct StepInfo {
    double minutes = 0;
    int nextStep = 0;
};

// What the (re)learning steps say for a grade; nullopt when the card leaves the steps.
std::optional<StepInfo> learningStep(const Params& p, State state, int curStep, Grade g) {
    // Review and Relearning cards use the relearning steps; New and Learning cards use the
    // learning steps.
    const auto& steps = (state == State::Relearning || state == State::Review) ? p.relearningStepsMinutes
                                                                              : p.learningStepsMinutes;
    const int n = static_cast<int>(steps.size());
    // With no steps, or with the index past the end, the card leaves the steps.
    if (n == 0 || curStep >= n) return std::nullopt;
    if (state == State::Review) {
        if (g != Grade::Again) return std::nullopt;
        return StepInfo{static_cast<double>(steps[std::max(0, curStep)]), 0};
    }
    switch (g) {
    case Grade::Again:
        return StepInfo{static_cast<double>(steps[0]), 0};
    case Grade::Hard: {
        // Hard repeats the current step with an in-between delay. With steps {1, 10}, (1 + 10) / 2
        // = 5.5 rounds to 6 minutes; a single step {10} gives 15.
        const double m = n == 1 ? detail::jsRound(steps[0] * 1.5) : detail::jsRound((steps[0] + steps[1]) / 2.0);
        return StepInfo{m, curStep};
    }
    case Grade::Good:
        // Good moves on to the next step when there is one and it is not zero. With {1, 10}, step
        // 0 goes to 10 minutes at step 1, and step 1 leaves the steps.
        if (curStep + 1 >= 0 && curStep + 1 < n && steps[curStep + 1] != 0)
            return StepInfo{static_cast<double>(steps[curStep + 1]), curStep + 1};
        return std::nullopt;
    case Grade::Easy:
        return std::nullopt;
    }
    return std::nullopt;
}

}  // namespace

namespace detail {

// Halves round towards positive infinity, as Math.round does: 2.5 gives 3 and -2.5 gives -2. NaN
// and the infinities pass through unchanged.
double jsRound(double x) {
    if (!std::isfinite(x)) return x;
    const double f = std::floor(x);
    return (x - f >= 0.5) ? f + 1 : f;
}

double roundTo8(double x) { return jsRound(x * 1e8) / 1e8; }

// std::to_chars in scientific form gives the shortest digits that read back to the same value. k
// is the digit count and n is the position of the decimal point. For example, 1.7e+12 gives digits
// "17" with n = 13, so the result is "17" followed by eleven zeros; 0.001 gives n = -2 and
// "0.001"; 1e21 gives n = 22 and "1e+21".
std::string jsNumberToString(double x) {
    if (std::isnan(x)) return "NaN";
    if (x == 0) return "0";
    if (std::isinf(x)) return x < 0 ? "-Infinity" : "Infinity";
    std::string sign = x < 0 ? "-" : "";
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(x), std::chars_format::scientific);
    std::string sci(buf, res.ptr);
    const auto e = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e))
        if (c != '.') digits += c;
    const int k = static_cast<int>(digits.size());
    const int n = std::stoi(sci.substr(e + 1)) + 1;
    std::string out;
    if (k <= n && n <= 21) {
        out = digits + std::string(n - k, '0');
    } else if (0 < n && n <= 21) {
        out = digits.substr(0, n) + "." + digits.substr(n);
    } else if (-6 < n && n <= 0) {
        out = "0." + std::string(-n, '0') + digits;
    } else {
        out = digits.substr(0, 1);
        if (k > 1) out += "." + digits.substr(1);
        out += (n - 1 >= 0 ? "e+" : "e-") + std::to_string(std::abs(n - 1));
    }
    return sign + out;
}

// All the calls share one Mash, so the three `mash(seed)` calls each give a different value. The
// returned first draw, in [0, 1), is computed from s0 alone.
double aleaFirst(std::string_view seed) {
    Mash mash;
    double s0 = mash(" ");
    double s1 = mash(" ");
    double s2 = mash(" ");
    s0 -= mash(seed);
    if (s0 < 0) s0 += 1;
    s1 -= mash(seed);
    if (s1 < 0) s1 += 1;
    s2 -= mash(seed);
    if (s2 < 0) s2 += 1;
    const double c = 1;
    const double t = 2091639 * s0 + c * 2.3283064365386963e-10;
    return t - std::trunc(t);
}

// Counts UTC midnights crossed, not elapsed time: 23:59 to 00:01 the next day is 1, while 00:01 to
// 23:59 the same day is 0.
std::int64_t utcDaysBetween(Millis from, Millis to) { return floorDiv(to, kDay) - floorDiv(from, kDay); }

}  // namespace detail

// Matches case-sensitively; any other name gives nullopt.
std::optional<Grade> gradeFromName(std::string_view name) {
    if (name == "forgot") return Grade::Again;
    if (name == "hard") return Grade::Hard;
    if (name == "ok") return Grade::Good;
    if (name == "easy") return Grade::Easy;
    return std::nullopt;
}

std::string_view gradeName(Grade grade) {
    switch (grade) {
    case Grade::Again: return "forgot";
    case Grade::Hard: return "hard";
    case Grade::Good: return "ok";
    case Grade::Easy: return "easy";
    }
    return "ok";
}

std::string_view stateName(State state) {
    switch (state) {
    case State::New: return "new";
    case State::Learning: return "learning";
    case State::Review: return "review";
    case State::Relearning: return "relearning";
    }
    return "new";
}

std::optional<State> stateFromName(std::string_view name) {
    // Uses stateName, so the two functions stay inverse to each other.
    for (State s : {State::New, State::Learning, State::Review, State::Relearning})
        if (stateName(s) == name) return s;
    return std::nullopt;
}

Scheduler::Scheduler(Params params) : _params(std::move(params)) {
    if (!(_params.desiredRetention > 0 && _params.desiredRetention <= 1))
        throw std::invalid_argument("desired retention must be in (0, 1]");
    if (_params.maximumInterval < 1) throw std::invalid_argument("maximum interval must be at least one day");
    for (const auto* steps : {&_params.learningStepsMinutes, &_params.relearningStepsMinutes})
        for (int m : *steps)
            if (m < 0) throw std::invalid_argument("learning steps cannot be negative");
    // The decay is negative whenever `w[20]` is positive.
    _decay = -_params.w[20];
    // The factor is chosen so that `forgettingCurve(s, s)` is 0.9: (1 + factor)^decay = 0.9.
    _factor = detail::roundTo8(std::exp(std::pow(_decay, -1) * std::log(0.9)) - 1);
    // Solves the curve for the day on which recall reaches the desired retention, per unit of
    // stability. A retention of 0.9 gives a modifier of 1, so the interval equals the stability.
    _intervalModifier = detail::roundTo8((std::pow(_params.desiredRetention, 1 / _decay) - 1) / _factor);
}

double Scheduler::forgettingCurve(double elapsedDays, double stability) const {
    return detail::roundTo8(std::pow(1 + _factor * elapsedDays / stability, _decay));
}

double Scheduler::initDifficulty(Grade g) const {
    const auto& w = _params.w;
    // Again gives exp(0) = 1 and so returns `w[4]`; higher grades subtract more. The result is not
    // clamped here: `nextMemory` clamps it to [1, 10] for a first review.
    return detail::roundTo8(w[4] - std::exp((static_cast<int>(g) - 1) * w[5]) + 1);
}

double Scheduler::nextDifficulty(double d, Grade g) const {
    const auto& w = _params.w;
    // Good leaves difficulty unchanged, Again adds 2·`w[6]` and Easy subtracts `w[6]`.
    const double deltaD = -w[6] * (static_cast<int>(g) - 3);
    // The factor (10 − d) / 9 shrinks changes near the top: at d = 10 nothing changes.
    const double damped = detail::roundTo8(deltaD * (10 - d) / 9);
    const double nextD = d + damped;
    // Mean reversion towards the (unclamped) initial difficulty of an easy first review.
    const double reverted = detail::roundTo8(w[7] * initDifficulty(Grade::Easy) + (1 - w[7]) * nextD);
    return clamp(reverted, 1, 10);
}

Scheduler::Memory Scheduler::nextMemory(const Memory& m, int t, Grade grade, std::optional<double> rIn) const {
    const auto& w = _params.w;
    const int g = static_cast<int>(grade);
    // An all-zero memory marks a first review. Stability comes straight from `w[g-1]`, with 0.1 as
    // the lowest value.
    if (m.difficulty == 0 && m.stability == 0)
        return {clamp(initDifficulty(grade), 1, 10), std::max(w[g - 1], 0.1)};
    if (m.difficulty < 1 || m.stability < kMinStability)
        throw std::invalid_argument("card has an invalid memory state");
    const double d = m.difficulty;
    const double s = m.stability;
    // `review` passes the recall it already computed for Review cards; every other path computes
    // it from t.
    const double r = rIn ? *rIn : forgettingCurve(t, s);
    double newS;
    if (t == 0) {
        // Same-day review: the short-term update.
        const double sinc = std::pow(s, -w[19]) * std::exp(w[17] * (g - 3 + w[18]));
        // For Hard or better, a same-day review never lowers stability.
        const double masked = g >= 2 ? std::max(sinc, 1.0) : sinc;
        newS = detail::roundTo8(clamp(s * masked, kMinStability, kMaxStability));
    } else if (grade == Grade::Again) {
        const double afterFail = detail::roundTo8(clamp(
            w[11] * std::pow(d, -w[12]) * (std::pow(s + 1, w[13]) - 1) * std::exp((1 - r) * w[14]), kMinStability,
            kMaxStability));
        const double floorS = s / std::exp(w[17] * w[18]);
        // The result is the smaller of `afterFail` and the `s`-based value, with `kMinStability`
        // as the lowest value, so a lapse never gives more than `afterFail`.
        newS = clamp(detail::roundTo8(floorS), kMinStability, afterFail);
    } else {
        const double hardPenalty = grade == Grade::Hard ? w[15] : 1;
        const double easyBonus = grade == Grade::Easy ? w[16] : 1;
        // The Hard penalty and the Easy bonus scale only the growth term, not the current
        // stability.
        newS = detail::roundTo8(clamp(s * (1 + std::exp(w[8]) * (11 - d) * std::pow(s, -w[9]) *
                                                  (std::exp((1 - r) * w[10]) - 1) * hardPenalty * easyBonus),
                                      kMinStability, kMaxStability));
    }
    return {nextDifficulty(d, grade), newS};
}

int Scheduler::nextInterval(double stability, int elapsedDays, double fuzzFactor) const {
    const int maxIvl = _params.maximumInterval;
    // The unfuzzed interval is stability times the modifier, rounded and kept within [1,
    // maximumInterval]. Intervals of 1 or 2 days are never fuzzed.
    const double ivl = std::min(std::max(1.0, detail::jsRound(stability * _intervalModifier)), double(maxIvl));
    if (!_params.enableFuzz || ivl < 2.5) return static_cast<int>(detail::jsRound(ivl));
    // Wider spread for longer intervals.
    double delta = 1;
    delta += 0.15 * std::max(std::min(ivl, 7.0) - 2.5, 0.0);
    delta += 0.1 * std::max(std::min(ivl, 20.0) - 7, 0.0);
    // The spread grows with the interval. For 10 days, delta = 1 + 0.15·4.5 + 0.1·3 = 1.975,
    // giving minIvl 8 and maxFuzz 12, so the result is floor(f·5 + 8).
    delta += 0.05 * std::max(ivl - 20, 0.0);
    const double capped = std::min(ivl, double(maxIvl));
    double minIvl = std::max(2.0, detail::jsRound(capped - delta));
    const double maxFuzz = std::min(detail::jsRound(capped + delta), double(maxIvl));
    // Where the interval allows it, a fuzzed interval stays longer than the days already elapsed.
    if (capped > elapsedDays) minIvl = std::max(minIvl, double(elapsedDays) + 1);
    minIvl = std::min(minIvl, maxFuzz);
    return static_cast<int>(std::floor(fuzzFactor * (maxFuzz - minIvl + 1) + minIvl));
}

double Scheduler::retrievability(const Card& card, Millis now) const {
    if (card.state == State::New) return 0;
    const Millis since = card.lastReview ? now - *card.lastReview : 0;
    // Uses whole 24-hour periods since the last review, not the UTC-midnight count that `review`
    // uses. A future `lastReview` counts as 0 days.
    const auto days = std::max<Millis>(floorDiv(since, kDay), 0);
    return forgettingCurve(static_cast<double>(days), card.stability);
}

ReviewResult Scheduler::review(const Card& before, Grade grade, Millis now) const {
    int elapsed = 0;
    if (before.state != State::New && before.lastReview)
        // A clock that went backwards counts as a same-day review.
        elapsed = static_cast<int>(std::max<std::int64_t>(0, detail::utcDaysBetween(*before.lastReview, now)));

    Card current = before;
    current.lastReview = now;
    current.elapsedDays = elapsed;
    // `reps` is incremented before the seed is built, so the seed holds the new count.
    current.reps += 1;
    // One random draw per review, seeded from the review itself so a replay gives the same interval.
    const double fuzzFactor =
        _params.enableFuzz ? detail::aleaFirst(detail::jsNumberToString(static_cast<double>(now)) + "_" +
                                               std::to_string(current.reps) + "_" +
                                               detail::jsNumberToString(before.difficulty * before.stability))
                           : 0;

    // A New card keeps difficulty and stability at 0 and so takes the first-review path in
    // `nextMemory`.
    const Memory mem{before.difficulty, before.stability};
    Card next = current;

    // Learning steps, or graduation to the review state with an FSRS interval.
    auto applySteps = [&](Card& c, Grade g, State toState) {
        // Steps are looked up from the state and step index before the review, not from `c`.
        const auto info = learningStep(_params, current.state, current.learningSteps, g);
        const double minutes = info ? std::max(0.0, info->minutes) : 0;
        const int nextStep = info ? std::max(0, info->nextStep) : 0;
        // A step shorter than a day keeps the card in its steps, due in minutes. A step of a day
        // or more moves the card to Review but keeps the step's timing; with no step, the card
        // gets an FSRS interval.
        if (minutes > 0 && minutes < 1440) {
            c.learningSteps = nextStep;
            c.scheduledDays = 0;
            c.state = toState;
            c.due = addMinutes(now, detail::jsRound(minutes));
        } else {
            c.state = State::Review;
            if (minutes >= 1440) {
                c.learningSteps = nextStep;
                c.due = addMinutes(now, detail::jsRound(minutes));
                c.scheduledDays = static_cast<int>(std::floor(minutes / 1440));
            } else {
                c.learningSteps = 0;
                const int interval = nextInterval(c.stability, elapsed, fuzzFactor);
                c.scheduledDays = interval;
                c.due = addDays(now, interval);
            }
        }
    };

    switch (before.state) {
    case State::New:
    case State::Learning:
    case State::Relearning: {
        const auto m = nextMemory(mem, elapsed, grade, std::nullopt);
        next.difficulty = m.difficulty;
        next.stability = m.stability;
        // A New card enters Learning; Learning and Relearning cards keep their state while they
        // stay in the steps.
        applySteps(next, grade, before.state == State::New ? State::Learning : before.state);
        break;
    }
    case State::Review: {
        // Recall is computed once and shared by all three recall grades.
        const double r = forgettingCurve(elapsed, before.stability);
        if (grade == Grade::Again) {
            const auto m = nextMemory(mem, elapsed, Grade::Again, r);
            next.difficulty = m.difficulty;
            next.stability = m.stability;
            applySteps(next, Grade::Again, State::Relearning);
            next.lapses += 1;
            break;
        }
        // The three recall grades keep their order: hard < good < easy.
        const auto hard = nextMemory(mem, elapsed, Grade::Hard, r);
        const auto good = nextMemory(mem, elapsed, Grade::Good, r);
        const auto easy = nextMemory(mem, elapsed, Grade::Easy, r);
        int hardIvl = nextInterval(hard.stability, elapsed, fuzzFactor);
        int goodIvl = nextInterval(good.stability, elapsed, fuzzFactor);
        hardIvl = std::min(hardIvl, goodIvl);
        goodIvl = std::max(goodIvl, hardIvl + 1);
        // For example, hard 5 and good 5 become hard 5 and good 6, and easy becomes at least 7.
        int easyIvl = std::max(nextInterval(easy.stability, elapsed, fuzzFactor), goodIvl + 1);
        // The ordering above may push past the maximum; the maximum wins.
        const int maxIvl = _params.maximumInterval;
        hardIvl = std::min(hardIvl, maxIvl);
        goodIvl = std::min(goodIvl, maxIvl);
        // Capping can make two or all three intervals equal at the maximum.
        easyIvl = std::min(easyIvl, maxIvl);
        const auto& m = grade == Grade::Hard ? hard : grade == Grade::Good ? good : easy;
        const int ivl = grade == Grade::Hard ? hardIvl : grade == Grade::Good ? goodIvl : easyIvl;
        next.difficulty = m.difficulty;
        next.stability = m.stability;
        next.scheduledDays = ivl;
        next.due = addDays(now, ivl);
        next.state = State::Review;
        next.learningSteps = 0;
        break;
    }
    }

    ReviewLog log;
    log.grade = grade;
    log.reviewedAt = now;
    log.elapsedDays = elapsed;
    log.stateBefore = before.state;
    log.stateAfter = next.state;
    log.stabilityBefore = before.stability;
    log.stabilityAfter = next.stability;
    log.difficultyBefore = before.difficulty;
    log.difficultyAfter = next.difficulty;
    log.dueBefore = before.due;
    log.dueAfter = next.due;
    log.scheduledDays = next.scheduledDays;
    return {next, log};
}

// Builds a new Scheduler on each call, so the parameters are checked and the derived constants
// recomputed every time.
ReviewResult review(const Card& card, Grade grade, Millis now, const Params& params) {
    return Scheduler(params).review(card, grade, now);
}

}  // namespace lumo::server::srs
