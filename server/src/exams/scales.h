#pragma once
// Each test's own scale. A paper gives a fraction right (0–1) per section; these turn it into
// the number the real test would report, through tables modelled on the official conversions.

#include <optional>
#include <string>
#include <string_view>

namespace lumo::server::exams {

// TOEIC Listening or Reading: 5–495 in steps of 5. `reading` picks the reading table.
int toeicSection(double fraction, bool reading);
// TOEIC Speaking or Writing: 0–200 in steps of 10.
int toeicProductive(double fraction);

// IELTS Listening / Academic Reading: the fraction as a raw score out of 40, then the band.
double ieltsBandFromRaw(int rawOutOf40, bool reading);
double ieltsBand(double fraction, bool reading);
// Writing and speaking: an estimate of quality (0–1) as a band, 0–9 in halves.
double ieltsProductiveBand(double quality);
// The mean of the skill bands to the nearest half band; .25 goes up to .5, .75 to the next band.
double ieltsOverall(double meanBand);

// VSTEP: 0–10 in halves per skill; the overall mean to the nearest 0.5; the level it certifies.
double vstepSkill(double fraction);
double vstepOverall(double meanScore);
std::optional<std::string> vstepLevel(double overall);  // "B1", "B2", "C1", or none below 4.0

// Aptis: 0–50 per component; the CEFR level of a skill score (none for grammar & vocabulary).
int aptisScore(double fraction);
std::optional<std::string> aptisLevel(std::string_view skill, int score);  // "A0" … "C"

}  // namespace lumo::server::exams
