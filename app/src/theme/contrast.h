#pragma once
// WCAG contrast ratios between tones, and the tones that reach a ratio.

namespace lumo::material::contrast {

// 1.0 (same tone) to 21.0 (black on white).
double ratioOfTones(double toneA, double toneB);
double ratioOfYs(double y1, double y2);
// A tone lighter (darker) than `tone` with at least `ratio` against it;
// -1 when there is none.
double lighter(double tone, double ratio);
double darker(double tone, double ratio);
// As above, but 100 (0) when no tone reaches the ratio.
double lighterUnsafe(double tone, double ratio);
double darkerUnsafe(double tone, double ratio);

} // namespace lumo::material::contrast
