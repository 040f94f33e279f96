#pragma once
// A dynamic colour: a role whose tone is resolved against a scheme — its
// palette, its preferred tone, and the constraints that keep it legible
// against its background and apart from its paired role.

#include "theme/hct.h"

#include <optional>
#include <string_view>

namespace lumo::material {

class TonalPalette;
struct DynamicScheme;
struct DynamicColor;

// Minimum contrast ratio at each of the four standard contrast levels
// (-1, 0, 0.5, 1); in between, linear.
struct ContrastCurve {
    double low, normal, medium, high;

    double get(double contrastLevel) const;
};

enum class TonePolarity { Darker, Lighter, Nearer, Farther };

// Two roles kept at least `delta` tones apart. The polarity names which one
// sits nearer the surface (`Lighter`: roleA is the lighter one).
struct ToneDeltaPair {
    const DynamicColor* roleA;
    const DynamicColor* roleB;
    double delta;
    TonePolarity polarity;
    // Move both out of the 50..59 band together, so they stay apart.
    bool stayTogether;
};

struct DynamicColor {
    using PaletteOf = const TonalPalette& (*)(const DynamicScheme&);
    using ToneOf = double (*)(const DynamicScheme&);
    using ColorOf = const DynamicColor& (*)(const DynamicScheme&);
    // Looked up when needed: the paired roles refer to each other.
    using PairOf = ToneDeltaPair (*)();

    std::string_view name;
    PaletteOf palette;
    ToneOf tone;
    bool isBackground = false;
    ColorOf background = nullptr;
    ColorOf secondBackground = nullptr;
    std::optional<ContrastCurve> contrastCurve = std::nullopt;
    PairOf toneDeltaPair = nullptr;

    double getTone(const DynamicScheme& scheme) const;
    Hct getHct(const DynamicScheme& scheme) const;
    Argb getArgb(const DynamicScheme& scheme) const { return getHct(scheme).toInt(); }

    // The tone with at least `ratio` against bgTone, lighter or darker as
    // the background suggests.
    static double foregroundTone(double bgTone, double ratio);
    static bool tonePrefersLightForeground(double tone);
};

} // namespace lumo::material
