/*
 * Defines each colour role as a function-local static DynamicColor, built on first call and
 * returned by reference, so roles can point at one another regardless of definition order. Tones
 * come from small functions of the scheme: fixed values, light/dark pairs, or contrast curves over
 * the contrast level. Backgrounds are functions too, either highestSurface or on<Role>. Accent and
 * container roles are linked by tone-delta pairs returned from lambdas, which run only inside
 * getTone, after both statics exist. Resolving a foreground therefore resolves its background
 * chain first, for example onPrimary, then primary, then highestSurface.
 */
#include "theme/material_dynamic_colors.h"

#include "theme/dynamic_scheme.h"

namespace lumo::material {

namespace {

using M = MaterialDynamicColors;
using Scheme = DynamicScheme;

// These adapters give each palette field the PaletteOf signature as captureless functions that a
// DynamicColor can store as plain pointers.
const TonalPalette& primaryPalette(const Scheme& s) { return s.primaryPalette; }
const TonalPalette& secondaryPalette(const Scheme& s) { return s.secondaryPalette; }
const TonalPalette& tertiaryPalette(const Scheme& s) { return s.tertiaryPalette; }
const TonalPalette& neutralPalette(const Scheme& s) { return s.neutralPalette; }
const TonalPalette& neutralVariantPalette(const Scheme& s) { return s.neutralVariantPalette; }
const TonalPalette& errorPalette(const Scheme& s) { return s.errorPalette; }

// A fixed tone in the light scheme and another in the dark one.
template <int Light, int Dark>
double lightDark(const Scheme& s)
{
    // Example: lightDark<98, 6> gives 98 in a light scheme and 6 in a dark one; each instantiation
    // is an ordinary function, so it converts to ToneOf.
    return s.isDark ? Dark : Light;
}

template <int Tone>
double fixedTone(const Scheme&)
{
    // The scheme is ignored, so the tone is the same in light and dark schemes.
    return Tone;
}

// A role as a background, for roles laid on it.
template <const DynamicColor& (*Role)()>
const DynamicColor& on(const Scheme&)
{
    // Turns a parameterless role accessor into a ColorOf, so a role can name its background
    // without a lambda; the choice never depends on the scheme.
    return Role();
}

// Minimum ratios at levels -1, 0, 0.5 and 1. Containers need only 1 at standard contrast, which
// every tone meets, so they move only at higher levels.
constexpr ContrastCurve kContainerCurve{1, 1, 3, 4.5};
// Accents need 4.5 at standard contrast and cap at 7 from level 0.5 up.
constexpr ContrastCurve kAccentCurve{3, 4.5, 7, 7};
// Body text needs 7 at standard contrast and 21, black on white, at the highest level.
constexpr ContrastCurve kTextCurve{4.5, 7, 11, 21};
constexpr ContrastCurve kTextVariantCurve{3, 4.5, 7, 11};

} // namespace

const DynamicColor& M::highestSurface(const Scheme& s)
{
    // At standard contrast this is tone 24 in a dark scheme and 87 in a light one. Most accents,
    // outlines and surface text are checked against it.
    return s.isDark ? surfaceBright() : surfaceDim();
}

// Surfaces

const DynamicColor& M::background()
{
    // Without a background or curve, getTone returns 98 or 6 unchanged.
    static const DynamicColor c{
        .name = "background", .palette = neutralPalette, .tone = lightDark<98, 6>, .isBackground = true};
    return c;
}

const DynamicColor& M::onBackground()
{
    // Checked against background with a gentler curve than body text: 3 at standard contrast, 7 at
    // the highest.
    static const DynamicColor c{
        .name = "on_background",
        .palette = neutralPalette,
        .tone = lightDark<10, 90>,
        .background = on<background>,
        .contrastCurve = ContrastCurve{3, 3, 4.5, 7},
    };
    return c;
}

const DynamicColor& M::surface()
{
    // Same tones and palette as background, and likewise never adjusted.
    static const DynamicColor c{
        .name = "surface", .palette = neutralPalette, .tone = lightDark<98, 6>, .isBackground = true};
    return c;
}

const DynamicColor& M::surfaceDim()
{
    // Light schemes darken with contrast: 87 at standard, 80 at 0.5, 77.5 at 0.75 and 75 at 1.
    // Dark schemes keep 6.
    static const DynamicColor c{
        .name = "surface_dim",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) { return s.isDark ? 6 : ContrastCurve{87, 87, 80, 75}.get(s.contrastLevel); },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::surfaceBright()
{
    // Dark schemes brighten with contrast, from 24 up to 34; light schemes keep 98.
    static const DynamicColor c{
        .name = "surface_bright",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) { return s.isDark ? ContrastCurve{24, 24, 29, 34}.get(s.contrastLevel) : 98; },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::surfaceContainerLowest()
{
    // In a dark scheme at the highest contrast this reaches tone 0; light schemes stay at 100.
    static const DynamicColor c{
        .name = "surface_container_lowest",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) { return s.isDark ? ContrastCurve{4, 4, 2, 0}.get(s.contrastLevel) : 100; },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::surfaceContainerLow()
{
    static const DynamicColor c{
        .name = "surface_container_low",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) {
            // Moves slightly away from the base surface as contrast rises: dark from 10 to 12,
            // light from 96 to 95.
            return s.isDark ? ContrastCurve{10, 10, 11, 12}.get(s.contrastLevel)
                            : ContrastCurve{96, 96, 96, 95}.get(s.contrastLevel);
        },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::surfaceContainer()
{
    // At standard contrast the container steps from lowest to highest run 4, 10, 12, 17, 22 in
    // dark schemes and 100, 96, 94, 92, 90 in light ones.
    static const DynamicColor c{
        .name = "surface_container",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) {
            return s.isDark ? ContrastCurve{12, 12, 16, 20}.get(s.contrastLevel)
                            : ContrastCurve{94, 94, 92, 90}.get(s.contrastLevel);
        },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::surfaceContainerHigh()
{
    // Spreads further with contrast: dark from 17 to 25, light from 92 to 85.
    static const DynamicColor c{
        .name = "surface_container_high",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) {
            return s.isDark ? ContrastCurve{17, 17, 21, 25}.get(s.contrastLevel)
                            : ContrastCurve{92, 92, 88, 85}.get(s.contrastLevel);
        },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::surfaceContainerHighest()
{
    // The outermost step: dark from 22 to 30, light from 90 to 80.
    static const DynamicColor c{
        .name = "surface_container_highest",
        .palette = neutralPalette,
        .tone = [](const Scheme& s) {
            return s.isDark ? ContrastCurve{22, 22, 26, 30}.get(s.contrastLevel)
                            : ContrastCurve{90, 90, 84, 80}.get(s.contrastLevel);
        },
        .isBackground = true,
    };
    return c;
}

const DynamicColor& M::onSurface()
{
    // Example, light scheme at standard contrast: tone 10 against surfaceDim at 87 gives about
    // 12.2, above 7, so it is kept.
    static const DynamicColor c{
        .name = "on_surface",
        .palette = neutralPalette,
        .tone = lightDark<10, 90>,
        .background = highestSurface,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::surfaceVariant()
{
    // A background without a curve, so 90 or 30 unchanged.
    static const DynamicColor c{
        .name = "surface_variant", .palette = neutralVariantPalette, .tone = lightDark<90, 30>, .isBackground = true};
    return c;
}

const DynamicColor& M::onSurfaceVariant()
{
    // The variant curve asks 4.5 at standard contrast, less than onSurface's 7.
    static const DynamicColor c{
        .name = "on_surface_variant",
        .palette = neutralVariantPalette,
        .tone = lightDark<30, 80>,
        .background = highestSurface,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

const DynamicColor& M::inverseSurface()
{
    // Sits at the opposite end of the scale: dark in light schemes, light in dark ones.
    static const DynamicColor c{
        .name = "inverse_surface", .palette = neutralPalette, .tone = lightDark<20, 90>, .isBackground = true};
    return c;
}

const DynamicColor& M::inverseOnSurface()
{
    // Resolved against inverseSurface rather than the page surface.
    static const DynamicColor c{
        .name = "inverse_on_surface",
        .palette = neutralPalette,
        .tone = lightDark<95, 20>,
        .background = on<inverseSurface>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::outline()
{
    // Its lowest curve value, 1.5, lets the outline fade at reduced contrast.
    static const DynamicColor c{
        .name = "outline",
        .palette = neutralVariantPalette,
        .tone = lightDark<50, 60>,
        .background = highestSurface,
        .contrastCurve = ContrastCurve{1.5, 3, 4.5, 7},
    };
    return c;
}

const DynamicColor& M::outlineVariant()
{
    // Unconstrained at standard contrast; at the highest level it must reach 4.5 against
    // highestSurface.
    static const DynamicColor c{
        .name = "outline_variant",
        .palette = neutralVariantPalette,
        .tone = lightDark<80, 30>,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
    };
    return c;
}

const DynamicColor& M::shadow()
{
    // Without a background or curve, this is always tone 0 of the neutral palette.
    static const DynamicColor c{.name = "shadow", .palette = neutralPalette, .tone = fixedTone<0>};
    return c;
}

const DynamicColor& M::scrim()
{
    // Same definition as shadow: tone 0, never adjusted.
    static const DynamicColor c{.name = "scrim", .palette = neutralPalette, .tone = fixedTone<0>};
    return c;
}

const DynamicColor& M::surfaceTint()
{
    // Same tones as primary but outside its pair and without a curve, so it does not follow any
    // shift applied to primary.
    static const DynamicColor c{
        .name = "surface_tint", .palette = primaryPalette, .tone = lightDark<40, 80>, .isBackground = true};
    return c;
}

// Accents: each role and its container stay 10 tones apart.

const DynamicColor& M::primary()
{
    // Paired with primaryContainer, which is nearer the surface. pairedTone resolves both, keeps
    // them at least 10 tones apart, and returns primary's share.
    static const DynamicColor c{
        .name = "primary",
        .palette = primaryPalette,
        .tone = lightDark<40, 80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccentCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&primaryContainer(), &primary(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onPrimary()
{
    // Example, light scheme at standard contrast: tone 100 on primary at 40 gives about 6.46,
    // short of 7. Black would give only 3.25, so foregroundTone keeps 100 as the better of two
    // shortfalls.
    static const DynamicColor c{
        .name = "on_primary",
        .palette = primaryPalette,
        .tone = lightDark<100, 20>,
        .background = on<primary>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::primaryContainer()
{
    // Returns the same pair as primary, so both roles compute the same nearer and farther
    // assignment and agree on the result.
    static const DynamicColor c{
        .name = "primary_container",
        .palette = primaryPalette,
        .tone = lightDark<90, 30>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&primaryContainer(), &primary(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onPrimaryContainer()
{
    // Checked against primaryContainer's resolved tone with the variant curve.
    static const DynamicColor c{
        .name = "on_primary_container",
        .palette = primaryPalette,
        .tone = lightDark<30, 90>,
        .background = on<primaryContainer>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

const DynamicColor& M::inversePrimary()
{
    // Primary's tones swapped, for accents on inverseSurface.
    static const DynamicColor c{
        .name = "inverse_primary",
        .palette = primaryPalette,
        .tone = lightDark<80, 40>,
        .background = on<inverseSurface>,
        .contrastCurve = kAccentCurve,
    };
    return c;
}

const DynamicColor& M::secondary()
{
    // Same structure as the primary set, taken from the secondary palette.
    static const DynamicColor c{
        .name = "secondary",
        .palette = secondaryPalette,
        .tone = lightDark<40, 80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccentCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&secondaryContainer(), &secondary(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onSecondary()
{
    // Follows secondary's resolved tone, as onPrimary follows primary.
    static const DynamicColor c{
        .name = "on_secondary",
        .palette = secondaryPalette,
        .tone = lightDark<100, 20>,
        .background = on<secondary>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::secondaryContainer()
{
    // Returns the same pair as secondary.
    static const DynamicColor c{
        .name = "secondary_container",
        .palette = secondaryPalette,
        .tone = lightDark<90, 30>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&secondaryContainer(), &secondary(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onSecondaryContainer()
{
    // Checked against secondaryContainer with the variant curve.
    static const DynamicColor c{
        .name = "on_secondary_container",
        .palette = secondaryPalette,
        .tone = lightDark<30, 90>,
        .background = on<secondaryContainer>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

const DynamicColor& M::tertiary()
{
    // Same structure again, from the tertiary palette, whose hue sits 60 degrees from the seed in
    // tonal spot.
    static const DynamicColor c{
        .name = "tertiary",
        .palette = tertiaryPalette,
        .tone = lightDark<40, 80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccentCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&tertiaryContainer(), &tertiary(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onTertiary()
{
    // Follows tertiary's resolved tone.
    static const DynamicColor c{
        .name = "on_tertiary",
        .palette = tertiaryPalette,
        .tone = lightDark<100, 20>,
        .background = on<tertiary>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::tertiaryContainer()
{
    // Returns the same pair as tertiary.
    static const DynamicColor c{
        .name = "tertiary_container",
        .palette = tertiaryPalette,
        .tone = lightDark<90, 30>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&tertiaryContainer(), &tertiary(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onTertiaryContainer()
{
    static const DynamicColor c{
        .name = "on_tertiary_container",
        .palette = tertiaryPalette,
        .tone = lightDark<30, 90>,
        .background = on<tertiaryContainer>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

const DynamicColor& M::error()
{
    // From the error palette, whose hue and chroma do not depend on the seed in tonal spot.
    static const DynamicColor c{
        .name = "error",
        .palette = errorPalette,
        .tone = lightDark<40, 80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kAccentCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&errorContainer(), &error(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onError()
{
    static const DynamicColor c{
        .name = "on_error",
        .palette = errorPalette,
        .tone = lightDark<100, 20>,
        .background = on<error>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::errorContainer()
{
    // Returns the same pair as error, keeping the two 10 tones apart.
    static const DynamicColor c{
        .name = "error_container",
        .palette = errorPalette,
        .tone = lightDark<90, 30>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&errorContainer(), &error(), 10, TonePolarity::Nearer, false}; },
    };
    return c;
}

const DynamicColor& M::onErrorContainer()
{
    static const DynamicColor c{
        .name = "on_error_container",
        .palette = errorPalette,
        .tone = lightDark<30, 90>,
        .background = on<errorContainer>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

// Fixed colours: the same tones in light and dark schemes, for content that
// must look alike in both.

const DynamicColor& M::primaryFixed()
{
    // With the Lighter polarity, this tone-90 role is nearer the surface in light schemes and
    // primaryFixedDim is in dark ones. stayTogether moves both out of 50..59 as one.
    static const DynamicColor c{
        .name = "primary_fixed",
        .palette = primaryPalette,
        .tone = fixedTone<90>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&primaryFixed(), &primaryFixedDim(), 10, TonePolarity::Lighter, true}; },
    };
    return c;
}

const DynamicColor& M::primaryFixedDim()
{
    // The default tones already sit 10 apart, so the pair acts only when a contrast curve shifts
    // one of them.
    static const DynamicColor c{
        .name = "primary_fixed_dim",
        .palette = primaryPalette,
        .tone = fixedTone<80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&primaryFixed(), &primaryFixedDim(), 10, TonePolarity::Lighter, true}; },
    };
    return c;
}

const DynamicColor& M::onPrimaryFixed()
{
    // Must reach the text curve against both fixed backgrounds. If tone 10 fails either one,
    // getTone picks a side from the tones of the two backgrounds.
    static const DynamicColor c{
        .name = "on_primary_fixed",
        .palette = primaryPalette,
        .tone = fixedTone<10>,
        .background = on<primaryFixedDim>,
        .secondBackground = on<primaryFixed>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::onPrimaryFixedVariant()
{
    // Same two backgrounds, held to the looser variant curve.
    static const DynamicColor c{
        .name = "on_primary_fixed_variant",
        .palette = primaryPalette,
        .tone = fixedTone<30>,
        .background = on<primaryFixedDim>,
        .secondBackground = on<primaryFixed>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

const DynamicColor& M::secondaryFixed()
{
    // Same fixed pairing as primaryFixed, on the secondary palette.
    static const DynamicColor c{
        .name = "secondary_fixed",
        .palette = secondaryPalette,
        .tone = fixedTone<90>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&secondaryFixed(), &secondaryFixedDim(), 10, TonePolarity::Lighter, true}; },
    };
    return c;
}

const DynamicColor& M::secondaryFixedDim()
{
    static const DynamicColor c{
        .name = "secondary_fixed_dim",
        .palette = secondaryPalette,
        .tone = fixedTone<80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&secondaryFixed(), &secondaryFixedDim(), 10, TonePolarity::Lighter, true}; },
    };
    return c;
}

const DynamicColor& M::onSecondaryFixed()
{
    // Must clear both secondary fixed backgrounds with the text curve.
    static const DynamicColor c{
        .name = "on_secondary_fixed",
        .palette = secondaryPalette,
        .tone = fixedTone<10>,
        .background = on<secondaryFixedDim>,
        .secondBackground = on<secondaryFixed>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::onSecondaryFixedVariant()
{
    static const DynamicColor c{
        .name = "on_secondary_fixed_variant",
        .palette = secondaryPalette,
        .tone = fixedTone<30>,
        .background = on<secondaryFixedDim>,
        .secondBackground = on<secondaryFixed>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

const DynamicColor& M::tertiaryFixed()
{
    // Same fixed pairing as primaryFixed, on the tertiary palette.
    static const DynamicColor c{
        .name = "tertiary_fixed",
        .palette = tertiaryPalette,
        .tone = fixedTone<90>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&tertiaryFixed(), &tertiaryFixedDim(), 10, TonePolarity::Lighter, true}; },
    };
    return c;
}

const DynamicColor& M::tertiaryFixedDim()
{
    static const DynamicColor c{
        .name = "tertiary_fixed_dim",
        .palette = tertiaryPalette,
        .tone = fixedTone<80>,
        .isBackground = true,
        .background = highestSurface,
        .contrastCurve = kContainerCurve,
        .toneDeltaPair = [] { return ToneDeltaPair{&tertiaryFixed(), &tertiaryFixedDim(), 10, TonePolarity::Lighter, true}; },
    };
    return c;
}

const DynamicColor& M::onTertiaryFixed()
{
    // Must clear both tertiary fixed backgrounds with the text curve.
    static const DynamicColor c{
        .name = "on_tertiary_fixed",
        .palette = tertiaryPalette,
        .tone = fixedTone<10>,
        .background = on<tertiaryFixedDim>,
        .secondBackground = on<tertiaryFixed>,
        .contrastCurve = kTextCurve,
    };
    return c;
}

const DynamicColor& M::onTertiaryFixedVariant()
{
    // Same two tertiary fixed backgrounds, with the variant curve.
    static const DynamicColor c{
        .name = "on_tertiary_fixed_variant",
        .palette = tertiaryPalette,
        .tone = fixedTone<30>,
        .background = on<tertiaryFixedDim>,
        .secondBackground = on<tertiaryFixed>,
        .contrastCurve = kTextVariantCurve,
    };
    return c;
}

} // namespace lumo::material
