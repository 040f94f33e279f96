/*
 * Turns a seed colour into a flat table of ARGB values for every standard role. The seed is built
 * into one tonal-spot DynamicScheme, and each role accessor is resolved against that scheme and
 * stored in the matching SchemeColors field.
 */
#include "theme/material_scheme.h"

#include "theme/dynamic_scheme.h"
#include "theme/material_dynamic_colors.h"

namespace lumo::material {

SchemeColors tonalSpot(Argb seed, bool dark, double contrastLevel)
{
    // Built once per call and shared by every role below. The dark flag selects the dark variant
    // and contrastLevel is passed through unchanged, so one seed gives different values for each
    // combination of the two.
    const DynamicScheme s = schemeTonalSpot(Hct::fromInt(seed), dark, contrastLevel);
    using M = MaterialDynamicColors;
    // Captures the scheme by reference, which holds because every call finishes before tonalSpot
    // returns.
    const auto argb = [&s](const DynamicColor& role) { return role.getArgb(s); };
    // Designated initialisers must appear in SchemeColors' declaration order or the build fails. A
    // field left out here still compiles, but it is value-initialised to 0, which is fully
    // transparent black. A new role therefore needs both a field in SchemeColors and an entry
    // here.
    return {
        .primary = argb(M::primary()),
        .onPrimary = argb(M::onPrimary()),
        .primaryContainer = argb(M::primaryContainer()),
        .onPrimaryContainer = argb(M::onPrimaryContainer()),
        .inversePrimary = argb(M::inversePrimary()),
        .secondary = argb(M::secondary()),
        .onSecondary = argb(M::onSecondary()),
        .secondaryContainer = argb(M::secondaryContainer()),
        .onSecondaryContainer = argb(M::onSecondaryContainer()),
        .tertiary = argb(M::tertiary()),
        .onTertiary = argb(M::onTertiary()),
        .tertiaryContainer = argb(M::tertiaryContainer()),
        .onTertiaryContainer = argb(M::onTertiaryContainer()),
        .error = argb(M::error()),
        .onError = argb(M::onError()),
        .errorContainer = argb(M::errorContainer()),
        .onErrorContainer = argb(M::onErrorContainer()),
        .background = argb(M::background()),
        .onBackground = argb(M::onBackground()),
        .surface = argb(M::surface()),
        .onSurface = argb(M::onSurface()),
        .surfaceVariant = argb(M::surfaceVariant()),
        .onSurfaceVariant = argb(M::onSurfaceVariant()),
        .surfaceDim = argb(M::surfaceDim()),
        .surfaceBright = argb(M::surfaceBright()),
        .surfaceContainerLowest = argb(M::surfaceContainerLowest()),
        .surfaceContainerLow = argb(M::surfaceContainerLow()),
        .surfaceContainer = argb(M::surfaceContainer()),
        .surfaceContainerHigh = argb(M::surfaceContainerHigh()),
        .surfaceContainerHighest = argb(M::surfaceContainerHighest()),
        .inverseSurface = argb(M::inverseSurface()),
        .inverseOnSurface = argb(M::inverseOnSurface()),
        .outline = argb(M::outline()),
        .outlineVariant = argb(M::outlineVariant()),
        .shadow = argb(M::shadow()),
        .scrim = argb(M::scrim()),
        .surfaceTint = argb(M::surfaceTint()),
        .primaryFixed = argb(M::primaryFixed()),
        .primaryFixedDim = argb(M::primaryFixedDim()),
        .onPrimaryFixed = argb(M::onPrimaryFixed()),
        .onPrimaryFixedVariant = argb(M::onPrimaryFixedVariant()),
        .secondaryFixed = argb(M::secondaryFixed()),
        .secondaryFixedDim = argb(M::secondaryFixedDim()),
        .onSecondaryFixed = argb(M::onSecondaryFixed()),
        .onSecondaryFixedVariant = argb(M::onSecondaryFixedVariant()),
        .tertiaryFixed = argb(M::tertiaryFixed()),
        .tertiaryFixedDim = argb(M::tertiaryFixedDim()),
        .onTertiaryFixed = argb(M::onTertiaryFixed()),
        .onTertiaryFixedVariant = argb(M::onTertiaryFixedVariant()),
    };
}

} // namespace lumo::material
