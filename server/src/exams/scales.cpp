#include "exams/scales.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <utility>

namespace lumo::server::exams {

namespace {

double clamp01(double f) { return std::isfinite(f) ? std::clamp(f, 0.0, 1.0) : 0.0; }

// Nearest half; exact halves-of-halves (x.25, x.75) go up.
double nearestHalf(double v) { return std::floor(v * 2.0 + 0.5) / 2.0; }

// TOEIC Listening & Reading. ETS equates every form on its own and publishes no fixed table;
// these anchors follow the conversion chart ETS prints in its Official Guide practice tests
// (raw correct out of 100 → scaled score), with linear steps between them. Reading converts
// lower than listening for the same raw score, as on that chart.
struct Anchor {
    int raw;
    int scaled;
};
constexpr std::array<Anchor, 13> kToeicListening{{{0, 5},   {6, 5},    {10, 30},  {20, 85},  {30, 145},
                                                  {40, 200}, {50, 255}, {60, 310}, {70, 365}, {80, 420},
                                                  {90, 475}, {93, 495}, {100, 495}}};
constexpr std::array<Anchor, 13> kToeicReading{{{0, 5},   {8, 5},    {10, 10},  {20, 60},  {30, 115},
                                                {40, 170}, {50, 225}, {60, 285}, {70, 340}, {80, 395},
                                                {90, 450}, {97, 495}, {100, 495}}};

// IELTS Listening and Academic Reading: raw score out of 40 → band, from the tables IELTS
// publishes (ielts.org, "IELTS scoring in detail"). The published rows start at 4.0 (10–12);
// the rows below continue its steps down to 0 for nothing right.
struct BandRow {
    int minRaw;
    double band;
};
constexpr std::array<BandRow, 18> kIeltsListening{{{39, 9.0}, {37, 8.5}, {35, 8.0}, {32, 7.5}, {30, 7.0}, {26, 6.5},
                                                   {23, 6.0}, {18, 5.5}, {16, 5.0}, {13, 4.5}, {10, 4.0}, {8, 3.5},
                                                   {6, 3.0},  {4, 2.5},  {3, 2.0},  {2, 1.5},  {1, 1.0},  {0, 0.0}}};
constexpr std::array<BandRow, 18> kIeltsReading{{{39, 9.0}, {37, 8.5}, {35, 8.0}, {33, 7.5}, {30, 7.0}, {27, 6.5},
                                                 {23, 6.0}, {19, 5.5}, {15, 5.0}, {13, 4.5}, {10, 4.0}, {8, 3.5},
                                                 {6, 3.0},  {4, 2.5},  {3, 2.0},  {2, 1.5},  {1, 1.0},  {0, 0.0}}};

// Aptis General: the lowest scale score (0–50) of each CEFR level per skill, from the British
// Council's Aptis score guide ("Aptis General: CEFR cut scores"). Below A1 is A0.
struct Cut {
    std::string_view skill;
    std::array<int, 5> minimum;  // A1 A2 B1 B2 C
};
constexpr std::array<Cut, 4> kAptisCuts{{{"listening", {8, 16, 24, 34, 42}},
                                         {"reading", {8, 16, 26, 38, 46}},
                                         {"speaking", {4, 16, 26, 41, 48}},
                                         {"writing", {6, 18, 26, 40, 48}}}};
constexpr std::array<std::string_view, 5> kCefr{"A1", "A2", "B1", "B2", "C"};

}  // namespace

int toeicSection(double fraction, bool reading) {
    const auto& table = reading ? kToeicReading : kToeicListening;
    const double raw = clamp01(fraction) * 100.0;
    for (std::size_t i = 1; i < table.size(); ++i) {
        if (raw > table[i].raw) continue;
        const Anchor a = table[i - 1], b = table[i];
        const double scaled = a.scaled + (raw - a.raw) * double(b.scaled - a.scaled) / double(b.raw - a.raw);
        return std::clamp(int(std::lround(scaled / 5.0)) * 5, 5, 495);
    }
    return 495;
}

int toeicProductive(double fraction) { return int(std::lround(clamp01(fraction) * 20.0)) * 10; }

double ieltsBandFromRaw(int raw, bool reading) {
    const auto& table = reading ? kIeltsReading : kIeltsListening;
    for (const auto& row : table)
        if (raw >= row.minRaw) return row.band;
    return 0.0;
}

double ieltsBand(double fraction, bool reading) {
    return ieltsBandFromRaw(int(std::lround(clamp01(fraction) * 40.0)), reading);
}

double ieltsProductiveBand(double quality) { return nearestHalf(clamp01(quality) * 9.0); }

double ieltsOverall(double meanBand) { return std::clamp(nearestHalf(meanBand), 0.0, 9.0); }

double vstepSkill(double fraction) { return nearestHalf(clamp01(fraction) * 10.0); }

double vstepOverall(double meanScore) { return std::clamp(nearestHalf(meanScore), 0.0, 10.0); }

// The VSTEP levels (Bộ GD&ĐT, Thông tư 23/2017): B1 4.0–5.5, B2 6.0–8.0, C1 8.5–10.
std::optional<std::string> vstepLevel(double overall) {
    if (overall >= 8.5) return "C1";
    if (overall >= 6.0) return "B2";
    if (overall >= 4.0) return "B1";
    return std::nullopt;
}

int aptisScore(double fraction) { return int(std::lround(clamp01(fraction) * 50.0)); }

std::optional<std::string> aptisLevel(std::string_view skill, int score) {
    for (const auto& cut : kAptisCuts) {
        if (cut.skill != skill) continue;
        std::string level = "A0";
        for (std::size_t i = 0; i < kCefr.size(); ++i)
            if (score >= cut.minimum[i]) level = std::string(kCefr[i]);
        return level;
    }
    return std::nullopt;
}

}  // namespace lumo::server::exams
