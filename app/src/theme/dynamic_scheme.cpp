/*
 * Builds the tonal-spot scheme from a seed. Every palette except error takes the seed's hue and
 * differs only in chroma. The error palette is fixed at hue 25, chroma 84, whatever the seed.
 */
#include "theme/dynamic_scheme.h"

#include "theme/color_utils.h"

namespace lumo::material {

DynamicScheme schemeTonalSpot(const Hct& sourceColorHct, bool isDark, double contrastLevel)
{
    const double hue = sourceColorHct.hue();
    // The tertiary hue is wrapped, so a seed at hue 330 gives a tertiary at 30.
    return {
        .sourceColorHct = sourceColorHct,
        .isDark = isDark,
        .contrastLevel = contrastLevel,
        .primaryPalette = TonalPalette::fromHueAndChroma(hue, 36.0),
        .secondaryPalette = TonalPalette::fromHueAndChroma(hue, 16.0),
        .tertiaryPalette = TonalPalette::fromHueAndChroma(math::sanitizeDegreesDouble(hue + 60.0), 24.0),
        .neutralPalette = TonalPalette::fromHueAndChroma(hue, 6.0),
        .neutralVariantPalette = TonalPalette::fromHueAndChroma(hue, 8.0),
        .errorPalette = TonalPalette::fromHueAndChroma(25.0, 84.0),
    };
}

} // namespace lumo::material
