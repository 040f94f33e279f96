#pragma once
// Material Design 3 dynamic colour: the tonal-spot scheme derived from a seed.
// Plain C++ (no Qt) so it can be tested and reused anywhere.

#include <cstdint>

namespace lumo::material {

using Argb = std::uint32_t;

// Every standard dynamic colour role of a scheme, as 0xAARRGGBB.
struct SchemeColors {
    Argb primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    Argb secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    Argb tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    Argb error, onError, errorContainer, onErrorContainer;
    Argb background, onBackground;
    Argb surface, onSurface, surfaceVariant, onSurfaceVariant;
    Argb surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest;
    Argb inverseSurface, inverseOnSurface, outline, outlineVariant, shadow, scrim, surfaceTint;
    Argb primaryFixed, primaryFixedDim, onPrimaryFixed, onPrimaryFixedVariant;
    Argb secondaryFixed, secondaryFixedDim, onSecondaryFixed, onSecondaryFixedVariant;
    Argb tertiaryFixed, tertiaryFixedDim, onTertiaryFixed, onTertiaryFixedVariant;
};

// The "tonal spot" scheme for `seed`, standard contrast (0.0).
SchemeColors tonalSpot(Argb seed, bool dark, double contrastLevel = 0.0);

} // namespace lumo::material
