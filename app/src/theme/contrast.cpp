/*
 * Computes WCAG-style contrast between L* tones. Tones are turned into relative luminance Y, and
 * the ratio is (lighter Y + 5) / (darker Y + 5). lighter and darker invert that formula to find a
 * tone that reaches a ratio, returning -1 on failure; the Unsafe variants turn that failure into
 * 100 or 0.
 */
#include "theme/contrast.h"

#include "theme/color_utils.h"

#include <cmath>

namespace lumo::material::contrast {

double ratioOfTones(double toneA, double toneB)
{
    // Because of the clamping, out-of-range tones count as 0 or 100; ratioOfTones(0, 100) is 105 /
    // 5 = 21.
    toneA = math::clampDouble(0.0, 100.0, toneA);
    toneB = math::clampDouble(0.0, 100.0, toneB);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

double ratioOfYs(double y1, double y2)
{
    const double lighter = y1 > y2 ? y1 : y2;
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

// The 0.4 margins make up for L* rounding, so the ratio is still met once
// the tone has been turned into a colour.
double lighter(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    // Example: tone 50 has Y ≈ 18.4, so a ratio of 4.5 needs Y ≈ 100.4. Its L* plus the margin is
    // above 100, so lighter(50, 4.5) returns -1.
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    // A Y whose actual ratio falls short of the request by more than 0.04 is rejected.
    if (realContrast < ratio && delta > 0.04)
        return -1;
    const double returnValue = lstarFromY(lightY) + 0.4;
    if (returnValue < 0 || returnValue > 100)
        return -1;
    return returnValue;
}

double darker(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    // Same tone 50 at ratio 4.5: darkY ≈ 0.2, whose L* is about 1.8, so the result after the
    // margin is about 1.4.
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04)
        return -1;
    const double returnValue = lstarFromY(darkY) - 0.4;
    if (returnValue < 0 || returnValue > 100)
        return -1;
    return returnValue;
}

double lighterUnsafe(double tone, double ratio)
{
    const double lighterSafe = lighter(tone, ratio);
    return lighterSafe < 0.0 ? 100.0 : lighterSafe;
}

double darkerUnsafe(double tone, double ratio)
{
    const double darkerSafe = darker(tone, ratio);
    return darkerSafe < 0.0 ? 0.0 : darkerSafe;
}

} // namespace lumo::material::contrast
