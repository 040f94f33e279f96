#pragma once
// The light and dark themes, the semantic colours, motion, and the accessors
// screens use to reach them.

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QWidget>

#include <chrono>

namespace lumo {

enum class Brightness { light, dark };

// Eleven semantic colours of the application.
struct LmColors {
    QColor accent, onHero, onHeroMuted, hairline, danger, warning, success, info, scoreHigh, scoreMid,
        scoreLow;

    static LmColors light();
    static LmColors dark();
    // Every slot blended linearly by t (0 gives *this, 1 gives other).
    LmColors lerp(const LmColors& other, double t) const;
    bool operator==(const LmColors&) const = default;
};

struct LmMotion {
    std::chrono::milliseconds fast{150};
    // Motion never interpolates: the current value is kept.
    LmMotion lerp(const LmMotion&, double) const { return *this; }
};

// The standard dynamic colour roles of the scheme, after the application's
// five replacements.
struct ColorScheme {
    QColor primary, onPrimary, primaryContainer, onPrimaryContainer, inversePrimary;
    QColor secondary, onSecondary, secondaryContainer, onSecondaryContainer;
    QColor tertiary, onTertiary, tertiaryContainer, onTertiaryContainer;
    QColor error, onError, errorContainer, onErrorContainer;
    QColor background, onBackground;
    QColor surface, onSurface, surfaceVariant, onSurfaceVariant;
    QColor surfaceDim, surfaceBright, surfaceContainerLowest, surfaceContainerLow, surfaceContainer,
        surfaceContainerHigh, surfaceContainerHighest;
    QColor inverseSurface, inverseOnSurface, outline, outlineVariant, shadow, scrim, surfaceTint;

    ColorScheme lerp(const ColorScheme& other, double t) const;
};

struct TextStyle {
    QFont font;
    double lineHeight = 0; // multiple of the size; 0 = the font's own
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;
};

struct Theme {
    Brightness brightness = Brightness::light;
    ColorScheme scheme;
    QColor pageBackground;
    TextTheme text;
    LmColors lm;
    LmMotion motion;

    QPalette palette() const;
    // The component settings (cards, buttons, fields, bars, rails, dividers,
    // notices) as a style sheet for Qt's widgets.
    QString styleSheet() const;
    // Colours blended by t; fonts and motion are those of *this.
    Theme lerp(const Theme& other, double t) const;
};

Theme buildTheme(Brightness brightness);

// The family every text uses: Be Vietnam Pro when bundled, the system sans
// otherwise.
QString fontFamily();

struct Shadow {
    QColor color;
    QPointF offset;
    double blurRadius = 0;
    double spread = 0;
};

namespace LM {
// The brand glow: teal at `opacity`, 10 px down, blur 30.
QList<Shadow> glow(double opacity);
}

class ThemeScope;

// How a widget reaches the theme it is shown in.
struct LmThemeX {
    // The nearest enclosing theme, or null outside any.
    static const Theme* themeOf(const QWidget* w);
    // The theme's LmColors; the light values outside any theme.
    static LmColors lm(const QWidget* w);
    // The theme's LmMotion; fast = 150 ms outside any theme.
    static LmMotion motion(const QWidget* w);
    // The colour roles and text of the theme; the light theme outside any.
    static const Theme& of(const QWidget* w);
    // Zero while the platform asks for reduced motion, else `d`.
    static std::chrono::milliseconds reduced(std::chrono::milliseconds d);
    static bool animationsDisabled();
};

} // namespace lumo
