#pragma once
// A dynamic scheme: the seed, light or dark, the contrast level, and the six
// tonal palettes from which every role takes its colour.

#include "theme/hct.h"
#include "theme/tonal_palette.h"

namespace lumo::material {

struct DynamicScheme {
    Hct sourceColorHct;
    bool isDark;
    double contrastLevel; // -1 (reduced) .. 0 (standard) .. 1 (high)
    TonalPalette primaryPalette;
    TonalPalette secondaryPalette;
    TonalPalette tertiaryPalette;
    TonalPalette neutralPalette;
    TonalPalette neutralVariantPalette;
    TonalPalette errorPalette;
};

// "Tonal spot": a calm primary of the seed's hue, a muted secondary, and a
// tertiary turned 60 degrees away; the default Material You scheme.
DynamicScheme schemeTonalSpot(const Hct& sourceColorHct, bool isDark, double contrastLevel);

} // namespace lumo::material
