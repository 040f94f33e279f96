#pragma once
// The light and dark themes, the semantic colours, motion, and the accessors
// screens use to reach them.
//
// Style hooks. ThemeScope applies Theme::palette() and Theme::styleSheet() to
// itself, so every widget below it picks these up:
//   QFrame#card, or any QFrame with property class="card"
//       surface fill, corner radius 18, flat, no border or margin.
//   QPushButton with property variant="filled"
//       primary fill, on-primary text in label large, min height 48, radius 14.
//   QPushButton with property variant="outlined"
//       outline border, primary text, min height 48, radius 14.
//   QLineEdit, QTextEdit, QPlainTextEdit
//       filled text fields: 16/12 inner spacing, radius 14, a hairline of
//       outline-variant at 50 % when enabled, a 2 px primary border on focus.
//       Set property filled=false to opt a field out.
//   QWidget#NavigationBar
//       height 66, surface fill. Its destinations are QToolButton or
//       QPushButton children; the selected one carries property selected=true
//       (indicator: primary at 16 %). Labels in label small.
//   QWidget#NavigationRail
//       surface fill; destinations as above, the selected label in primary.
//   QFrame with property class="divider" (horizontal) or "vdivider" (vertical)
//       1 px of outline-variant at 50 %.
//   QFrame#Notice, or property class="notice"
//       transient notice: inverse surface, radius 14 (float it yourself).
//   QLabel with property textStyle="<name>" (displaySmall, headlineMedium,
//   titleLarge, titleMedium, bodyLarge, bodyMedium, labelLarge, labelSmall,
//   ...) gets that text style; property tone="muted" | "accent" | "danger"
//   picks on-surface-variant, LmColors::accent or LmColors::danger.
// Plain QWidgets (not QFrame) need Qt::WA_StyledBackground for the fills.
// Changing a dynamic property after the widget is shown needs a repolish:
// w->style()->unpolish(w); w->style()->polish(w);
//
// Custom-painted widgets read LmThemeX::of(this) / lm(this) in paintEvent;
// ThemeScope repaints all of its descendants whenever the theme moves.

#include "theme/brand.h"

#include <QColor>
#include <QFont>
#include <QList>
#include <QPalette>
#include <QPointF>
#include <QWidget>

class QVariantAnimation;

#include <chrono>
#include <memory>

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
    QFont font; // pixel-sized
    double lineHeight = 0; // multiple of the size; 0 = the font's own
    QColor color;

    // The size in logical pixels.
    double size() const { return font.pixelSize(); }
};

struct TextTheme {
    TextStyle displayLarge, displayMedium, displaySmall;
    TextStyle headlineLarge, headlineMedium, headlineSmall;
    TextStyle titleLarge, titleMedium, titleSmall;
    TextStyle bodyLarge, bodyMedium, bodySmall;
    TextStyle labelLarge, labelMedium, labelSmall;

    // Every style's size multiplied by `factor` (rounded to whole pixels).
    TextTheme scaled(double factor) const;
    // The style by its camelCase name ("titleMedium"); bodyMedium when unknown.
    const TextStyle& byName(const QString& name) const;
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


// `c` with its alpha multiplied by `opacity`.
QColor withOpacity(const QColor& c, double opacity);
// Linear blend of two colours, channel by channel (alpha too).
QColor lerpColor(const QColor& a, const QColor& b, double t);

// The family every text uses: Be Vietnam Pro when bundled, the system sans
// otherwise.
QString fontFamily();
// Starts registering the bundled fonts on a worker thread, so start-up can
// go on meanwhile; fontFamily() then waits for that instead of registering.
void preloadFonts();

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

namespace platform {
class Accessibility;
}

// The root of the window's themed content. Follows the platform's light/dark
// setting (the registered platform::Accessibility) with a 200 ms blend of
// every colour; applies palette and style sheet to itself so children
// inherit them, and the palette to the application for top-level popups.
// The text scale is the caller's: it clamps and calls setTextScale().
class ThemeScope : public QWidget {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds transition{200};

    explicit ThemeScope(QWidget* parent = nullptr);
    ~ThemeScope() override;

    // The theme as shown now: during a switch, the blend of the two.
    const Theme& theme() const { return _current; }
    // The brightness being shown or switched to.
    Brightness brightness() const { return _target; }
    bool isTransitioning() const;

    double textScale() const { return _scale; }
    void setTextScale(double factor);

    // Switches to `b` (animated through LmThemeX::reduced); normally driven
    // by the platform's setting.
    void setBrightness(Brightness b);

Q_SIGNALS:
    void themeChanged();

private:
    void _followPlatform();
    void _apply();

    std::shared_ptr<platform::Accessibility> _accessibility;
    Brightness _target = Brightness::light;
    Theme _from, _to, _current;
    double _t = 1.0;
    double _scale = 1.0;
    QVariantAnimation* _anim = nullptr;
};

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
