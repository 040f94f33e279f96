/*
 * Builds the application's light and dark themes from a generated brand scheme plus fixed
 * overrides, turns a theme into a QPalette and one style sheet, and animates between two themes.
 * Single colours, whole schemes and text colours blend channel by channel through lerpColor, so
 * Theme::lerp can produce any in-between frame. Fonts are registered once, optionally ahead of
 * time on a worker thread by preloadFonts, and fontFamily caches the family name used by every
 * text style built afterwards. A ThemeScope widget holds the from and to themes and the blend
 * position, and each change goes through _apply, which pushes palette, font and sheet onto the
 * scope and repaints its descendants. LmThemeX finds the nearest enclosing scope for any widget.
 */
#include "theme.h"

#include "platform/services/accessibility.h"
#include "platform/services/registry.h"
#include "theme/brand_scheme.h"

#include <QApplication>
#include <QDir>
#include <QFontDatabase>
#include <QFuture>
#include <QtConcurrent/QtConcurrentRun>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>

namespace lumo {

namespace {

// Passes the generated scheme's value straight to QColor::fromRgba, so whatever alpha it carries
// is kept.
QColor argb(material::Argb v) { return QColor::fromRgba(v); }

// The #AARRGGBB form keeps the alpha of translucent colours from withOpacity in the style sheet;
// the default #RRGGBB name would drop it.
QString css(const QColor& c) { return c.name(QColor::HexArgb); }

} // namespace

// Scales the colour's existing alpha rather than replacing it: alpha 0.5 with opacity 0.38 ends at
// 0.19. The clamp keeps opacities above 1 or below 0 inside the valid range.
QColor withOpacity(const QColor& c, double opacity)
{
    QColor out = c;
    out.setAlphaF(float(std::clamp(c.alphaF() * opacity, 0.0, 1.0)));
    return out;
}

// Mixes the four 8-bit channels separately, in unpremultiplied RGBA, rounding each to the nearest
// integer. A t outside [0, 1] extrapolates, and the clamps pin each channel to 0..255. Example: a
// red channel going from 100 to 200 at t = 0.25 gives 100 + 100 × 0.25 = 125.
QColor lerpColor(const QColor& a, const QColor& b, double t)
{
    auto mix = [t](int x, int y) { return int(std::lround(x + (y - x) * t)); };
    const QRgb p = a.rgba(), q = b.rgba();
    return QColor(std::clamp(mix(qRed(p), qRed(q)), 0, 255), std::clamp(mix(qGreen(p), qGreen(q)), 0, 255),
                  std::clamp(mix(qBlue(p), qBlue(q)), 0, 255), std::clamp(mix(qAlpha(p), qAlpha(q)), 0, 255));
}

// --- LmColors ---------------------------------------------------------------

LmColors LmColors::light()
{
    // The eleven colours fill the fields by position, in the order lerp names them: accent,
    // onHero, onHeroMuted, hairline, danger, warning, success, info, scoreHigh, scoreMid,
    // scoreLow. Both palettes must keep that order.
    return {QColor::fromRgba(0xFF0D9488), QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFDDF3EF),
            QColor::fromRgba(0x1A282859), QColor::fromRgba(0xFFDC2626), QColor::fromRgba(0xFFB45309),
            QColor::fromRgba(0xFF047857), QColor::fromRgba(0xFF2563EB), QColor::fromRgba(0xFF047857),
            QColor::fromRgba(0xFFB45309), QColor::fromRgba(0xFFDC2626)};
}

LmColors LmColors::dark()
{
    return {QColor::fromRgba(0xFFA5B4FC), QColor::fromRgba(0xFFFFFFFF), QColor::fromRgba(0xFFDDF3EF),
            QColor::fromRgba(0x33FFFFFF), QColor::fromRgba(0xFFFB7185), QColor::fromRgba(0xFFFBBF24),
            QColor::fromRgba(0xFF34D399), QColor::fromRgba(0xFF60A5FA), QColor::fromRgba(0xFF34D399),
            QColor::fromRgba(0xFFFBBF24), QColor::fromRgba(0xFFFB7185)};
}

// Blends each of the eleven colours; t = 0 returns this palette's colours and t = 1 returns o's.
LmColors LmColors::lerp(const LmColors& o, double t) const
{
    return {lerpColor(accent, o.accent, t),       lerpColor(onHero, o.onHero, t),
            lerpColor(onHeroMuted, o.onHeroMuted, t), lerpColor(hairline, o.hairline, t),
            lerpColor(danger, o.danger, t),       lerpColor(warning, o.warning, t),
            lerpColor(success, o.success, t),     lerpColor(info, o.info, t),
            lerpColor(scoreHigh, o.scoreHigh, t), lerpColor(scoreMid, o.scoreMid, t),
            lerpColor(scoreLow, o.scoreLow, t)};
}

// --- ColorScheme ------------------------------------------------------------

#define LUMO_SCHEME_ROLES(X)                                                                        \
    X(primary) X(onPrimary) X(primaryContainer) X(onPrimaryContainer) X(inversePrimary) X(secondary) \
    X(onSecondary) X(secondaryContainer) X(onSecondaryContainer) X(tertiary) X(onTertiary)           \
    X(tertiaryContainer) X(onTertiaryContainer) X(error) X(onError) X(errorContainer)                \
    X(onErrorContainer) X(background) X(onBackground) X(surface) X(onSurface) X(surfaceVariant)      \
    X(onSurfaceVariant) X(surfaceDim) X(surfaceBright) X(surfaceContainerLowest)                     \
    X(surfaceContainerLow) X(surfaceContainer) X(surfaceContainerHigh) X(surfaceContainerHighest)    \
    X(inverseSurface) X(inverseOnSurface) X(outline) X(outlineVariant) X(shadow) X(scrim)            \
    X(surfaceTint)

// out starts default-constructed, so any ColorScheme member missing from LUMO_SCHEME_ROLES keeps
// its default here instead of being blended. A role added to the list is blended here and copied
// in schemeFrom without further edits.
ColorScheme ColorScheme::lerp(const ColorScheme& o, double t) const
{
    ColorScheme out;
#define LUMO_LERP_ROLE(name) out.name = lerpColor(name, o.name, t);
    LUMO_SCHEME_ROLES(LUMO_LERP_ROLE)
#undef LUMO_LERP_ROLE
    return out;
}

namespace {

// Copies every listed role from the generated material scheme. buildTheme then overwrites a few of
// them with fixed brand values.
ColorScheme schemeFrom(const material::SchemeColors& s)
{
    ColorScheme out;
#define LUMO_COPY_ROLE(name) out.name = argb(s.name);
    LUMO_SCHEME_ROLES(LUMO_COPY_ROLE)
#undef LUMO_COPY_ROLE
    return out;
}

} // namespace

#undef LUMO_SCHEME_ROLES

// --- Text -------------------------------------------------------------------

#define LUMO_TEXT_STYLES(X)                                                                       \
    X(displayLarge) X(displayMedium) X(displaySmall) X(headlineLarge) X(headlineMedium)            \
    X(headlineSmall) X(titleLarge) X(titleMedium) X(titleSmall) X(bodyLarge) X(bodyMedium)         \
    X(bodySmall) X(labelLarge) X(labelMedium) X(labelSmall)

// Multiplies each style's pixel size by factor, rounds it, and never lets it fall below 1 px: 11
// px × 1.3 = 14.3 becomes 14, and 12 px × 0.04 = 0.48 becomes 1. lineHeight is a ratio, so it
// needs no scaling.
TextTheme TextTheme::scaled(double factor) const
{
    TextTheme out = *this;
#define LUMO_SCALE_STYLE(name)                                                                    \
    out.name.font.setPixelSize(std::max(1, int(std::lround(name.font.pixelSize() * factor))));
    LUMO_TEXT_STYLES(LUMO_SCALE_STYLE)
#undef LUMO_SCALE_STYLE
    return out;
}

// Matches the member name exactly, such as "titleLarge"; any unknown name falls back to
// bodyMedium.
const TextStyle& TextTheme::byName(const QString& name) const
{
#define LUMO_BY_NAME(n)                                                                           \
    if (name == QLatin1String(#n))                                                                \
        return n;
    LUMO_TEXT_STYLES(LUMO_BY_NAME)
#undef LUMO_BY_NAME
    return bodyMedium;
}

namespace {

TextTheme lerpText(const TextTheme& a, const TextTheme& b, double t)
{
    // Only the colours blend. Every font, size and line height comes from a, which matches b when
    // both were built by textTheme.
    TextTheme out = a;
#define LUMO_LERP_STYLE(name) out.name.color = lerpColor(a.name.color, b.name.color, t);
    LUMO_TEXT_STYLES(LUMO_LERP_STYLE)
#undef LUMO_LERP_STYLE
    return out;
}

TextStyle style(double size, int weight, double letterSpacing, double lineHeightPx, const QColor& color)
{
    // lineHeight is stored as a multiple of the font size, not in pixels (64 / 57 for
    // displayLarge), so scaled() can change the size and keep the proportion. The size is
    // truncated to whole pixels.
    TextStyle s;
    s.font = QFont(fontFamily());
    s.font.setPixelSize(int(size));
    s.font.setWeight(QFont::Weight(weight));
    s.font.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing);
    s.lineHeight = lineHeightPx / size;
    s.color = color;
    return s;
}

// The Material 3 type scale, then the application's eight replacements.
TextTheme textTheme(const QColor& color)
{
    // Every style gets the same colour; buildTheme passes the scheme's onSurface.
    TextTheme t;
    t.displayLarge = style(57, 400, -0.25, 64, color);
    t.displayMedium = style(45, 400, 0, 52, color);
    t.displaySmall = style(36, 400, 0, 44, color);
    t.headlineLarge = style(32, 400, 0, 40, color);
    t.headlineMedium = style(28, 400, 0, 36, color);
    t.headlineSmall = style(24, 400, 0, 32, color);
    t.titleLarge = style(22, 400, 0, 28, color);
    t.titleMedium = style(16, 500, 0.15, 24, color);
    t.titleSmall = style(14, 500, 0.1, 20, color);
    t.bodyLarge = style(16, 400, 0.5, 24, color);
    t.bodyMedium = style(14, 400, 0.25, 20, color);
    t.bodySmall = style(12, 400, 0.4, 16, color);
    t.labelLarge = style(14, 500, 0.1, 20, color);
    t.labelMedium = style(12, 500, 0.5, 16, color);
    t.labelSmall = style(11, 500, 0.5, 16, color);

    // Changes the size, and the weight only when it is non-zero, but keeps the Material entry's
    // ratio, so the pixel line height follows the new size. headlineMedium at 36 / 28 set to 26 px
    // gives about 33.4 px.
    auto replace = [](TextStyle& s, int size, int weight) {
        const double ratio = s.lineHeight;
        s.font.setPixelSize(size);
        if (weight)
            s.font.setWeight(QFont::Weight(weight));
        s.lineHeight = ratio;
    };
    replace(t.displaySmall, 32, 800);
    t.displaySmall.font.setLetterSpacing(QFont::AbsoluteSpacing, -0.5);
    replace(t.headlineMedium, 26, 700);
    replace(t.titleLarge, 20, 700);
    replace(t.titleMedium, 16, 600);
    replace(t.bodyLarge, 16, 0);
    // The two body styles drop the kept ratio for a fixed 1.45: 16 px × 1.45 = 23.2 px, and 14 px
    // × 1.45 = 20.3 px.
    t.bodyLarge.lineHeight = 1.45;
    replace(t.bodyMedium, 14, 0);
    t.bodyMedium.lineHeight = 1.45;
    replace(t.labelLarge, 14, 600);
    replace(t.labelSmall, 11, 500);
    t.labelSmall.font.setLetterSpacing(QFont::AbsoluteSpacing, 0.3);
    return t;
}

} // namespace

namespace {

// Registers Be Vietnam Pro (six weights) and names its family; the system
// sans when the build has no bundled font.
QString registerFonts()
{
#ifdef LUMO_HAS_BUNDLED_FONT
    QString found;
    const QDir dir(QStringLiteral(":/fonts"));
    // Files are read in name order, so the family kept comes from the first file by name that
    // reports one. A font that fails to register reports no families and is skipped.
    for (const QString& file : dir.entryList({QStringLiteral("*.ttf")}, QDir::Files, QDir::Name)) {
        const int id = QFontDatabase::addApplicationFont(dir.filePath(file));
        const QStringList families = QFontDatabase::applicationFontFamilies(id);
        if (found.isEmpty() && !families.isEmpty())
            found = families.first();
    }
    if (!found.isEmpty())
        return found;
#endif
    return QFontDatabase::systemFont(QFontDatabase::GeneralFont).family();
}

// One future shared by the whole process, invalid until preloadFonts starts the registration. As a
// function-local static, it does not depend on the initialisation order of other files.
QFuture<QString>& fontRegistration()
{
    static QFuture<QString> registration;
    return registration;
}

} // namespace

// Only the first call starts a worker; later calls find the future valid and return. The call has
// an effect only if it comes before the first fontFamily call, because fontFamily fixes its value
// once.
void preloadFonts()
{
    // The font database may be used from any thread.
    if (!fontRegistration().isValid())
        fontRegistration() = QtConcurrent::run(registerFonts);
}

QString fontFamily()
{
    // Computed once per process. If preloading has started, result() blocks until the worker
    // finishes; otherwise the fonts are registered here, on the calling thread.
    static const QString family = fontRegistration().isValid() ? fontRegistration().result() : registerFonts();
    return family;
}

// --- Theme ------------------------------------------------------------------

Theme buildTheme(Brightness brightness)
{
    const bool dark = brightness == Brightness::dark;
    Theme t;
    t.brightness = brightness;
    t.scheme = schemeFrom(dark ? material::brandDark : material::brandLight);
    auto& s = t.scheme;
    // Five roles are replaced with fixed values. Roles the generated scheme derived from them,
    // such as onPrimary or primaryContainer, keep their generated values.
    s.primary = argb(dark ? 0xFFA5B4FC : 0xFF14B8A6);
    s.secondary = argb(dark ? 0xFFC4B5FD : 0xFF0D9488);
    s.tertiary = argb(dark ? 0xFFF0ABFC : 0xFF06B6D4);
    s.surface = argb(dark ? 0xFF15152A : 0xFFFFFFFF);
    s.error = argb(dark ? 0xFFFB7185 : 0xFFEF4444);
    t.pageBackground = argb(dark ? 0xFF0B0B14 : 0xFFF6F6FB);
    // Text colour is read after the overrides, from onSurface, which none of them change.
    t.text = textTheme(s.onSurface);
    t.lm = dark ? LmColors::dark() : LmColors::light();
    t.motion = LmMotion{};
    return t;
}

Theme Theme::lerp(const Theme& o, double t) const
{
    Theme out = *this;
    // Brightness cannot blend, so it switches at the midpoint: t = 0.4 keeps this theme's value
    // and t = 0.5 takes o's. motion and any other unlisted field keep this theme's values.
    out.brightness = t < 0.5 ? brightness : o.brightness;
    out.scheme = scheme.lerp(o.scheme, t);
    out.pageBackground = lerpColor(pageBackground, o.pageBackground, t);
    out.text = lerpText(text, o.text, t);
    out.lm = lm.lerp(o.lm, t);
    return out;
}

QPalette Theme::palette() const
{
    const auto& s = scheme;
    QPalette p;
    // Each role is set identically in the Active, Inactive and Disabled groups, so a window losing
    // focus does not change colours. The loop after the list then dims only the three text roles
    // in the Disabled group.
    auto both = [&p](QPalette::ColorRole role, const QColor& c) {
        p.setColor(QPalette::Active, role, c);
        p.setColor(QPalette::Inactive, role, c);
        p.setColor(QPalette::Disabled, role, c);
    };
    both(QPalette::Window, pageBackground);
    both(QPalette::WindowText, s.onSurface);
    both(QPalette::Base, s.surface);
    both(QPalette::AlternateBase, s.surfaceContainerLow);
    both(QPalette::Text, s.onSurface);
    both(QPalette::Button, s.surfaceContainerHigh);
    both(QPalette::ButtonText, s.onSurface);
    both(QPalette::BrightText, s.error);
    both(QPalette::Highlight, s.primary);
    both(QPalette::HighlightedText, s.onPrimary);
    both(QPalette::Link, s.primary);
    both(QPalette::LinkVisited, s.secondary);
    both(QPalette::ToolTipBase, s.inverseSurface);
    both(QPalette::ToolTipText, s.inverseOnSurface);
    both(QPalette::PlaceholderText, s.onSurfaceVariant);
    both(QPalette::Light, s.surfaceBright);
    both(QPalette::Midlight, s.surfaceContainerHigh);
    both(QPalette::Mid, s.outlineVariant);
    both(QPalette::Dark, s.outline);
    both(QPalette::Shadow, s.shadow);
    // Disabled content at the usual 38 %.
    for (auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, role, withOpacity(s.onSurface, 0.38));
    return p;
}

QString Theme::styleSheet() const
{
    const auto& s = scheme;
    // The sheet uses one family throughout, taken from bodyMedium. Widgets opt into its rules by
    // object name or by the dynamic properties variant, filled, class, selected, textStyle and
    // tone.
    const QString family = text.bodyMedium.font.family();
    auto font = [&family](const TextStyle& st) {
        return QStringLiteral("font-family: '%1'; font-size: %2px; font-weight: %3;")
            .arg(family)
            .arg(st.font.pixelSize())
            .arg(st.font.weight());
    };
    // In dark themes the field fill is a translucent white, so it lightens whatever surface lies
    // beneath; light themes use a fixed colour.
    const QColor fieldFill = brightness == Brightness::dark ? withOpacity(Qt::white, 0.10) : argb(0xFFF1F0FA);
    const QColor indicator = withOpacity(s.primary, 0.16);
    const QColor divider = withOpacity(s.outlineVariant, 0.5);

    QString out;
    // Cards.
    out += QStringLiteral("QFrame#card, QFrame[class=\"card\"] { background: %1; border: none; "
                          "border-radius: 18px; margin: 0px; }\n")
               .arg(css(s.surface));
    // Buttons.
    // `outline: none` keeps the widget style's square focus frame out of the
    // rounded shape; focus shows as a border along it instead (below), sized
    // so that the button keeps its size.
    out += QStringLiteral("QPushButton[variant=\"filled\"] { background: %1; color: %2; border: none; "
                          "border-radius: 14px; min-height: 48px; padding: 0px 24px; outline: none; %3 }\n")
               .arg(css(s.primary), css(s.onPrimary), font(text.labelLarge));
    // Hover and pressed states mix primary toward onPrimary by 8 % and 12 % instead of overlaying
    // a translucent layer, so the fill stays as opaque as both inputs.
    out += QStringLiteral("QPushButton[variant=\"filled\"]:hover { background: %1; }\n")
               .arg(css(lerpColor(s.primary, s.onPrimary, 0.08)));
    out += QStringLiteral("QPushButton[variant=\"filled\"]:pressed { background: %1; }\n")
               .arg(css(lerpColor(s.primary, s.onPrimary, 0.12)));
    out += QStringLiteral("QPushButton[variant=\"filled\"]:disabled { background: %1; color: %2; }\n")
               .arg(css(withOpacity(s.onSurface, 0.12)), css(withOpacity(s.onSurface, 0.38)));
    // Qt's min-height counts content only, so 46 px plus a 1 px border at top and bottom gives the
    // same 48 px outer height as the borderless filled button.
    out += QStringLiteral("QPushButton[variant=\"outlined\"] { background: transparent; color: %1; "
                          "border: 1px solid %2; border-radius: 14px; min-height: 46px; "
                          "padding: 0px 24px; outline: none; %3 }\n")
               .arg(css(s.primary), css(s.outline), font(text.labelLarge));
    out += QStringLiteral("QPushButton[variant=\"outlined\"]:hover { background: %1; }\n")
               .arg(css(withOpacity(s.primary, 0.08)));
    out += QStringLiteral("QPushButton[variant=\"outlined\"]:pressed { background: %1; }\n")
               .arg(css(withOpacity(s.primary, 0.12)));
    out += QStringLiteral("QPushButton[variant=\"outlined\"]:disabled { color: %1; border-color: %2; }\n")
               .arg(css(withOpacity(s.onSurface, 0.38)), css(withOpacity(s.onSurface, 0.12)));
    // Focus doubles the border and trims min-height and padding by the same amount. Filled: 44 + 2
    // × 2 = 48 px tall, with 22 + 2 = 24 px of side inset, as when unfocused. Outlined: 23 + 2 =
    // 25 matches its unfocused 24 + 1.
    out += QStringLiteral("QPushButton[variant=\"filled\"]:focus { border: 2px solid %1; min-height: 44px; "
                          "padding: 0px 22px; }\n")
               .arg(css(withOpacity(s.onPrimary, 0.9)));
    out += QStringLiteral("QPushButton[variant=\"outlined\"]:focus { border: 2px solid %1; min-height: 44px; "
                          "padding: 0px 23px; }\n")
               .arg(css(s.primary));
    // Filled text fields; the padding shrinks by the border's width so the
    // text does not move when focus thickens it.
    const QString fields = QStringLiteral("QLineEdit, QTextEdit, QPlainTextEdit");
    // Appends a suffix to every selector in a comma-separated list: "QLineEdit, QTextEdit" with
    // ":focus" gives "QLineEdit:focus, QTextEdit:focus". It splits only on the exact ", "
    // separator.
    auto each = [](const QString& list, const QString& suffix) {
        QStringList parts = list.split(QStringLiteral(", "));
        for (auto& p : parts)
            p += suffix;
        return parts.join(QStringLiteral(", "));
    };
    out += QStringLiteral("%1 { background: %2; color: %3; border: 1px solid %4; border-radius: 14px; "
                          "padding: 11px 15px; selection-background-color: %5; selection-color: %6; %7 }\n")
               .arg(each(fields, QStringLiteral("")), css(fieldFill), css(s.onSurface), css(divider),
                    css(withOpacity(s.primary, 0.35)), css(s.onSurface), font(text.bodyLarge));
    // The inset stays constant: 1 + 11 = 2 + 10 vertically and 1 + 15 = 2 + 14 horizontally.
    out += QStringLiteral("%1 { border: 2px solid %2; padding: 10px 14px; }\n")
               .arg(each(fields, QStringLiteral(":focus")), css(s.primary));
    // Hidden input shows as "•" (U+2022), whatever the style's own choice.
    out += QStringLiteral("QLineEdit { lineedit-password-character: 8226; }\n");
    out += QStringLiteral("%1 { border: 1px solid transparent; color: %2; }\n")
               .arg(each(fields, QStringLiteral(":disabled")), css(withOpacity(s.onSurface, 0.38)));
    // This rule comes after the focus and disabled rules with the same specificity, so an unfilled
    // field keeps no border, fill or padding even when focused.
    out += QStringLiteral("%1 { background: transparent; border: none; border-radius: 0px; padding: 0px; }\n")
               .arg(each(fields, QStringLiteral("[filled=\"false\"]")));
    // Navigation bar and rail.
    out += QStringLiteral("QWidget#NavigationBar { background: %1; border: none; min-height: 66px; "
                          "max-height: 66px; }\n")
               .arg(css(s.surface));
    out += QStringLiteral("QWidget#NavigationRail { background: %1; border: none; }\n").arg(css(s.surface));
    const QString items = QStringLiteral(
        "QWidget#NavigationBar QToolButton, QWidget#NavigationBar QPushButton, "
        "QWidget#NavigationRail QToolButton, QWidget#NavigationRail QPushButton");
    out += QStringLiteral("%1 { background: transparent; border: none; border-radius: 16px; color: %2; "
                          "padding: 4px 12px; %3 }\n")
               .arg(items, css(s.onSurfaceVariant), font(text.labelSmall));
    out += QStringLiteral("%1 { background: %2; }\n")
               .arg(each(items, QStringLiteral(":hover")), css(withOpacity(s.onSurface, 0.06)));
    out += QStringLiteral("%1 { background: %2; color: %3; }\n")
               .arg(each(items, QStringLiteral("[selected=\"true\"]")), css(indicator), css(s.onSurface));
    // This rule has the same specificity as the shared selected rule above but comes later, so the
    // rail's selected item takes primary instead of onSurface.
    out += QStringLiteral("QWidget#NavigationRail QToolButton[selected=\"true\"], "
                          "QWidget#NavigationRail QPushButton[selected=\"true\"] { color: %1; }\n")
               .arg(css(s.primary));
    // Dividers.
    out += QStringLiteral("QFrame[class=\"divider\"] { background: %1; border: none; min-height: 1px; "
                          "max-height: 1px; }\n"
                          "QFrame[class=\"vdivider\"] { background: %1; border: none; min-width: 1px; "
                          "max-width: 1px; }\n")
               .arg(css(divider));
    // Transient notices.
    out += QStringLiteral("QFrame#Notice, QFrame[class=\"notice\"] { background: %1; color: %2; border: none; "
                          "border-radius: 14px; padding: 14px 16px; %3 }\n")
               .arg(css(s.inverseSurface), css(s.inverseOnSurface), font(text.bodyMedium));
    out += QStringLiteral("QFrame#Notice QLabel, QFrame[class=\"notice\"] QLabel { color: %1; background: "
                          "transparent; }\n")
               .arg(css(s.inverseOnSurface));
    // Text styles and tones for labels.
#define LUMO_LABEL_STYLE(n)                                                                       \
    out += QStringLiteral("QLabel[textStyle=\"" #n "\"] { %1 }\n").arg(font(text.n));
    // Emits one rule per TextTheme member, selected by the label's textStyle property. Only the
    // shared family and the style's current pixel size and weight are applied, not its colour or
    // line height.
    LUMO_TEXT_STYLES(LUMO_LABEL_STYLE)
#undef LUMO_LABEL_STYLE
    out += QStringLiteral("QLabel[tone=\"muted\"] { color: %1; }\n").arg(css(s.onSurfaceVariant));
    out += QStringLiteral("QLabel[tone=\"accent\"] { color: %1; }\n").arg(css(lm.accent));
    out += QStringLiteral("QLabel[tone=\"danger\"] { color: %1; }\n").arg(css(lm.danger));
    out += QStringLiteral("QToolTip { background: %1; color: %2; border: none; border-radius: 6px; "
                          "padding: 4px 8px; }\n")
               .arg(css(s.inverseSurface), css(s.inverseOnSurface));
    return out;
}

#undef LUMO_TEXT_STYLES

namespace LM {
QList<Shadow> glow(double opacity)
{
    // Returns one shadow in the brand teal, offset 10 px downward. The opacity is clamped to [0,
    // 1] before withOpacity scales the colour's own alpha.
    return {Shadow{withOpacity(QColor::fromRgba(brand::teal), std::clamp(opacity, 0.0, 1.0)), QPointF(0, 10), 30, 0}};
}
} // namespace LM

// --- Accessors --------------------------------------------------------------

namespace {

const Theme& cachedTheme(Brightness b)
{
    // Each theme is built on first use and lives for the rest of the process, so the returned
    // references never dangle.
    static const Theme light = buildTheme(Brightness::light);
    static const Theme dark = buildTheme(Brightness::dark);
    return b == Brightness::dark ? dark : light;
}

} // namespace

const Theme* LmThemeX::themeOf(const QWidget* w)
{
    // Walks up from the widget itself through its parents and returns the first ThemeScope's
    // current theme. It returns null for a null widget or one outside any scope.
    for (const QWidget* p = w; p; p = p->parentWidget())
        if (auto scope = qobject_cast<const ThemeScope*>(p))
            return &scope->theme();
    return nullptr;
}

LmColors LmThemeX::lm(const QWidget* w)
{
    // Outside any scope the light colours are used, matching the light fallback in of().
    const Theme* t = themeOf(w);
    return t ? t->lm : LmColors::light();
}

LmMotion LmThemeX::motion(const QWidget* w)
{
    const Theme* t = themeOf(w);
    return t ? t->motion : LmMotion{};
}

const Theme& LmThemeX::of(const QWidget* w)
{
    const Theme* t = themeOf(w);
    return t ? *t : cachedTheme(Brightness::light);
}

bool LmThemeX::animationsDisabled()
{
    // Returns false when no Accessibility service is registered.
    const auto a = platform::registry().get<platform::Accessibility>();
    return a && a->reducedMotion();
}

std::chrono::milliseconds LmThemeX::reduced(std::chrono::milliseconds d)
{
    // Returns zero when reduced motion is on, so callers can skip their animation; setBrightness
    // treats zero as an instant switch.
    return animationsDisabled() ? std::chrono::milliseconds{0} : d;
}

// --- ThemeScope -------------------------------------------------------------

ThemeScope::ThemeScope(QWidget* parent)
    : QWidget(parent)
    , _accessibility(platform::registry().get<platform::Accessibility>())
{
    // The scope fills its background from its palette, so the page colour shows behind its
    // children.
    setAutoFillBackground(true);
    // The scope starts on the platform's current brightness with _from and _to equal, so the first
    // _apply shows that theme whatever _t holds.
    _target = _accessibility && _accessibility->darkMode() ? Brightness::dark : Brightness::light;
    _from = _to = cachedTheme(_target);
    _anim = new QVariantAnimation(this);
    _anim->setStartValue(0.0);
    _anim->setEndValue(1.0);
    // Each animation frame stores the blend position and reapplies the whole theme.
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _t = v.toDouble();
        _apply();
    });
    // Without an Accessibility service the scope stays light and never follows the platform.
    if (_accessibility)
        connect(_accessibility.get(), &platform::Accessibility::changed, this, &ThemeScope::_followPlatform);
    _apply();
}

ThemeScope::~ThemeScope() = default;

bool ThemeScope::isTransitioning() const { return _anim->state() == QAbstractAnimation::Running; }

void ThemeScope::setTextScale(double factor)
{
    // Non-positive and unchanged factors are ignored. After _apply rebuilds the fonts,
    // updateGeometry makes every descendant recompute its size hints for the new text sizes.
    if (factor <= 0 || factor == _scale)
        return;
    _scale = factor;
    _apply();
    for (QWidget* w : findChildren<QWidget*>())
        w->updateGeometry();
}

void ThemeScope::setBrightness(Brightness b)
{
    if (b == _target)
        return;
    // Start from what is on screen, so a switch during a switch does not jump.
    _from = _from.lerp(_to, _t);
    // Example: at _t = 0.3 on the way to dark, switching back to light makes _from the 30 % blend
    // and _to the light theme, and _t restarts from 0.
    _to = cachedTheme(b);
    _target = b;
    // The animation is stopped before _t is reset, so the old run cannot deliver frames against
    // the new pair.
    _anim->stop();
    const auto d = LmThemeX::reduced(transition);
    // With reduced motion the new theme lands at once: _t = 1 yields exactly _to.
    if (d.count() == 0) {
        _t = 1.0;
        _apply();
        return;
    }
    _t = 0.0;
    _anim->setDuration(int(d.count()));
    _anim->start();
}

void ThemeScope::_followPlatform()
{
    if (_accessibility)
        setBrightness(_accessibility->darkMode() ? Brightness::dark : Brightness::light);
}

void ThemeScope::_apply()
{
    // Scaling comes after blending, so lerp always mixes unscaled themes and the text scale holds
    // on every frame.
    _current = _from.lerp(_to, _t);
    _current.text = _current.text.scaled(_scale);
    const QPalette pal = _current.palette();
    const QString sheet = _current.styleSheet();
    // Polishing for a style sheet makes the palette and font each widget has at that moment
    // its own, so a later palette no longer reaches it. A settled theme (the end of a switch,
    // a new text scale) is therefore put on a clean slate: the sheet off, the palette and
    // font on, then the sheet again. Frames in between may lag by one; nobody sees that.
    if (_t >= 1.0 && !styleSheet().isEmpty())
        setStyleSheet(QString());
    // The application-wide palette is set only when a QApplication exists; under a bare
    // QGuiApplication or QCoreApplication only the scope's palette is set.
    if (qobject_cast<QApplication*>(QCoreApplication::instance()))
        QApplication::setPalette(pal);
    setPalette(pal);
    setFont(_current.text.bodyMedium.font);
    // The sheet is reapplied only when its text changed; frames during a switch usually differ in
    // their colours, so each of them re-polishes.
    if (sheet != styleSheet())
        setStyleSheet(sheet);
    update();
    // Every descendant is repainted, not only the scope, and themeChanged is emitted last, after
    // the palette, font and sheet are in place.
    for (QWidget* w : findChildren<QWidget*>())
        w->update();
    Q_EMIT themeChanged();
}

} // namespace lumo
