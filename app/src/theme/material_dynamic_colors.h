/*
 * Declares the catalogue of standard colour roles as static accessors, each returning a reference
 * to a DynamicColor rather than a colour value. A role only becomes an ARGB value when it is
 * resolved against a DynamicScheme, as tonalSpot does with getArgb. That is why the same accessor
 * serves the light and dark schemes and every contrast level. The roles fall into neutral surfaces
 * with their foregrounds, four accent families with their containers, and three fixed accent
 * families.
 */
#pragma once
// The standard Material roles as dynamic colours, in their 2021 form (the
// one Material's own colour library still uses by default), for tonal spot.

#include "theme/dynamic_color.h"

namespace lumo::material {

// Holds no state and is used only through its static members, so it needs no instance.
struct MaterialDynamicColors {
    // The surface that foreground roles are checked against: the brightest
    // surface in the dark scheme, the dimmest in the light one.
    static const DynamicColor& highestSurface(const DynamicScheme& s);

    // Neutral roles: the background pair, the surface ladder from dim to bright and from lowest to
    // highest container, outlines, and the inverse pair used on reversed surfaces.
    static const DynamicColor& background();
    static const DynamicColor& onBackground();
    static const DynamicColor& surface();
    static const DynamicColor& surfaceDim();
    static const DynamicColor& surfaceBright();
    static const DynamicColor& surfaceContainerLowest();
    static const DynamicColor& surfaceContainerLow();
    static const DynamicColor& surfaceContainer();
    static const DynamicColor& surfaceContainerHigh();
    static const DynamicColor& surfaceContainerHighest();
    static const DynamicColor& onSurface();
    static const DynamicColor& surfaceVariant();
    static const DynamicColor& onSurfaceVariant();
    static const DynamicColor& inverseSurface();
    static const DynamicColor& inverseOnSurface();
    static const DynamicColor& outline();
    static const DynamicColor& outlineVariant();
    static const DynamicColor& shadow();
    static const DynamicColor& scrim();
    static const DynamicColor& surfaceTint();

    // Each accent family has a role, the on-colour for content drawn on it, a container, and the
    // on-colour for that container.
    static const DynamicColor& primary();
    static const DynamicColor& onPrimary();
    static const DynamicColor& primaryContainer();
    static const DynamicColor& onPrimaryContainer();
    static const DynamicColor& inversePrimary();

    static const DynamicColor& secondary();
    static const DynamicColor& onSecondary();
    static const DynamicColor& secondaryContainer();
    static const DynamicColor& onSecondaryContainer();

    static const DynamicColor& tertiary();
    static const DynamicColor& onTertiary();
    static const DynamicColor& tertiaryContainer();
    static const DynamicColor& onTertiaryContainer();

    static const DynamicColor& error();
    static const DynamicColor& onError();
    static const DynamicColor& errorContainer();
    static const DynamicColor& onErrorContainer();

    // Each fixed family has a fixed fill and a dimmer fixed fill, plus two on-colours for content
    // drawn on them.
    static const DynamicColor& primaryFixed();
    static const DynamicColor& primaryFixedDim();
    static const DynamicColor& onPrimaryFixed();
    static const DynamicColor& onPrimaryFixedVariant();

    static const DynamicColor& secondaryFixed();
    static const DynamicColor& secondaryFixedDim();
    static const DynamicColor& onSecondaryFixed();
    static const DynamicColor& onSecondaryFixedVariant();

    static const DynamicColor& tertiaryFixed();
    static const DynamicColor& tertiaryFixedDim();
    static const DynamicColor& onTertiaryFixed();
    static const DynamicColor& onTertiaryFixedVariant();
};

} // namespace lumo::material
