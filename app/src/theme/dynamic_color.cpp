/*
 * Resolves a colour role to a tone for a given scheme. getTone starts from the role's preferred
 * tone and moves it to meet the contrast curve against its background at the scheme's contrast
 * level. It also keeps background roles out of 50..59 and can satisfy a second background. Roles
 * in a tone-delta pair go through pairedTone instead, which resolves both partners together.
 * Backgrounds are themselves resolved through getTone, so a role's tone depends on the whole chain
 * of roles beneath it.
 */
#include "theme/dynamic_color.h"

#include "theme/color_utils.h"
#include "theme/contrast.h"
#include "theme/dynamic_scheme.h"

#include <algorithm>
#include <cmath>

namespace lumo::material {

double ContrastCurve::get(double contrastLevel) const
{
    // Example with the curve {4.5, 7, 11, 21}: level 0.25 falls in the second segment and gives
    // lerp(7, 11, 0.5) = 9. Levels below -1 or at or above 1 stay at the ends.
    if (contrastLevel <= -1.0)
        return low;
    if (contrastLevel < 0.0)
        return math::lerp(low, normal, (contrastLevel - (-1)) / 1);
    if (contrastLevel < 0.5)
        return math::lerp(normal, medium, (contrastLevel - 0) / 0.5);
    if (contrastLevel < 1.0)
        return math::lerp(medium, high, (contrastLevel - 0.5) / 0.5);
    return high;
}

namespace {

// Tone of a role that belongs to a tone-delta pair.
double pairedTone(const DynamicColor& color, const DynamicScheme& scheme, const ToneDeltaPair& pair)
{
    const bool decreasingContrast = scheme.contrastLevel < 0;
    // With Nearer, roleA is the one nearer the surface. With Lighter, roleA is nearer only in
    // light schemes; with Darker, only in dark ones.
    const bool aIsNearer = pair.polarity == TonePolarity::Nearer
        || (pair.polarity == TonePolarity::Lighter && !scheme.isDark)
        || (pair.polarity == TonePolarity::Darker && scheme.isDark);
    const DynamicColor& nearer = aIsNearer ? *pair.roleA : *pair.roleB;
    const DynamicColor& farther = aIsNearer ? *pair.roleB : *pair.roleA;
    const bool amNearer = color.name == nearer.name;
    // Dark schemes push the farther role up the tone scale and light schemes push it down, in each
    // case away from the surface.
    const double expansionDir = scheme.isDark ? 1 : -1;
    const double delta = pair.delta;

    double nTone = nearer.tone(scheme);
    double fTone = farther.tone(scheme);

    // 1st round: each role on its own against the background.
    if (color.background && nearer.contrastCurve && farther.contrastCurve) {
        const double bgTone = color.background(scheme).getTone(scheme);
        const double nContrast = nearer.contrastCurve->get(scheme.contrastLevel);
        const double fContrast = farther.contrastCurve->get(scheme.contrastLevel);
        // Example, primary pair in a light scheme at standard contrast: the background is
        // surfaceDim at 87. Primary at 40 reaches about 4.6 against it, above 4.5, and the
        // container curve asks only 1, so the tones stay 40 and 90.
        if (contrast::ratioOfTones(bgTone, nTone) < nContrast)
            nTone = DynamicColor::foregroundTone(bgTone, nContrast);
        if (contrast::ratioOfTones(bgTone, fTone) < fContrast)
            fTone = DynamicColor::foregroundTone(bgTone, fContrast);
        // At negative contrast levels both tones are reset to the minimum-contrast tone even when
        // they already met it, which pulls them toward the background.
        if (decreasingContrast) {
            nTone = DynamicColor::foregroundTone(bgTone, nContrast);
            fTone = DynamicColor::foregroundTone(bgTone, fContrast);
        }
    }

    // 2nd round: push the farther one away, or the nearer one back when the
    // farther hits the end of the scale.
    if ((fTone - nTone) * expansionDir < delta) {
        // If clamping at 0 or 100 leaves the gap short, the nearer tone is pulled back by delta
        // from the clamped farther one.
        fTone = math::clampDouble(0, 100, nTone + delta * expansionDir);
        if ((fTone - nTone) * expansionDir < delta)
            nTone = math::clampDouble(0, 100, fTone - delta * expansionDir);
    }

    // 3rd round: keep out of 50..59, where neither black nor white text
    // reaches good contrast.
    const auto leaveAwkwardZone = [&] {
        if (expansionDir > 0) {
            nTone = 60;
            fTone = std::max(fTone, nTone + delta * expansionDir);
        } else {
            nTone = 49;
            fTone = std::min(fTone, nTone + delta * expansionDir);
        }
    };
    // When the nearer tone is in the band, both roles move. When only the farther one is, it moves
    // alone unless stayTogether asks for both.
    if (50 <= nTone && nTone < 60) {
        leaveAwkwardZone();
    } else if (50 <= fTone && fTone < 60) {
        if (pair.stayTogether)
            leaveAwkwardZone();
        else
            fTone = expansionDir > 0 ? 60 : 49;
    }

    // Both roles of a pair compute the same nTone and fTone; each call returns its own value,
    // matched by name.
    return amNearer ? nTone : fTone;
}

} // namespace

double DynamicColor::getTone(const DynamicScheme& scheme) const
{
    // The pair is fetched through a function pointer at call time, because each paired role refers
    // to the other.
    if (toneDeltaPair)
        return pairedTone(*this, scheme, toneDeltaPair());

    double answer = tone(scheme);
    if (!background || !contrastCurve)
        return answer;

    const double bgTone = background(scheme).getTone(scheme);
    const double desiredRatio = contrastCurve->get(scheme.contrastLevel);
    if (contrast::ratioOfTones(bgTone, answer) < desiredRatio)
        answer = foregroundTone(bgTone, desiredRatio);
    // Negative contrast overrides the preferred tone outright, as in pairedTone.
    if (scheme.contrastLevel < 0)
        answer = foregroundTone(bgTone, desiredRatio);

    // Example: a background resolved to 55 drops to 49 if 49 still meets the ratio against bgTone,
    // and otherwise rises to 60.
    if (isBackground && 50 <= answer && answer < 60)
        answer = contrast::ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;

    if (!secondBackground)
        return answer;

    // Against two backgrounds: meet the ratio with both, or pick a side.
    const double bgTone1 = background(scheme).getTone(scheme);
    const double bgTone2 = secondBackground(scheme).getTone(scheme);
    const double upper = std::max(bgTone1, bgTone2);
    const double lower = std::min(bgTone1, bgTone2);
    // Answer is kept only when it clears the ratio against both the lighter and the darker
    // background.
    if (contrast::ratioOfTones(upper, answer) >= desiredRatio
        && contrast::ratioOfTones(lower, answer) >= desiredRatio)
        return answer;

    const double lightOption = contrast::lighter(upper, desiredRatio);
    const double darkOption = contrast::darker(lower, desiredRatio);
    const int availables = (lightOption != -1) + (darkOption != -1);
    // If either background favours light text, the lighter option wins, or 100 when it is missing.
    // Otherwise a lone available option is used; when both or neither exist, the darker option
    // wins, or 0 when missing.
    if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
        return lightOption < 0 ? 100 : lightOption;
    if (availables == 1)
        return lightOption != -1 ? lightOption : darkOption;
    return darkOption < 0 ? 0 : darkOption;
}

Hct DynamicColor::getHct(const DynamicScheme& scheme) const
{
    // The tonal palette supplies hue and chroma; only the tone comes from the contrast resolution.
    return palette(scheme).getHct(getTone(scheme));
}

double DynamicColor::foregroundTone(double bgTone, double ratio)
{
    const double lighterTone = contrast::lighterUnsafe(bgTone, ratio);
    const double darkerTone = contrast::darkerUnsafe(bgTone, ratio);
    const double lighterRatio = contrast::ratioOfTones(lighterTone, bgTone);
    const double darkerRatio = contrast::ratioOfTones(darkerTone, bgTone);
    // Example: bgTone 90 is not under 60, so dark text is preferred, and foregroundTone(90, 4.5)
    // returns darker(90, 4.5), about 42.5.
    if (tonePrefersLightForeground(bgTone)) {
        // Light text wins ties and near ties that both fall short.
        const bool negligibleDifference = std::abs(lighterRatio - darkerRatio) < 0.1
            && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference
            ? lighterTone
            : darkerTone;
    }
    // On a light-preferring background a dark tone wins only if it meets the ratio or beats the
    // light one; otherwise the reverse holds.
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darkerTone : lighterTone;
}

bool DynamicColor::tonePrefersLightForeground(double tone)
{
    // Rounding first means 59.6 counts as 60 and prefers dark text.
    return std::round(tone) < 60.0;
}

} // namespace lumo::material
