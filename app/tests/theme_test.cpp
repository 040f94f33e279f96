/*
 * Checks the theme layer end to end: the colours, type scale, font and glow that `buildTheme` and
 * `LM` produce for each brightness, and how widgets find that theme through `LmThemeX` from inside
 * or outside a `ThemeScope`. A fake accessibility service in the platform registry drives the
 * scope. Its `dark` and `reduced` fields and its `set` call switch brightness, start or skip the
 * colour blend, and zero animation durations. Later tests show real Qt widgets in a scope and
 * compare sizes and grabbed pixels, so the style sheet and palette are checked as well as the
 * `Theme` values.
 */
#include "platform/services/registry.h"
#include "support/fake_services.h"
#include "theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFile>
#include <QFontDatabase>
#include <QFrame>
#include <QLineEdit>
#include <QPushButton>
#include <QLabel>
#include <QTest>

using namespace lumo;
using namespace std::chrono_literals;

// Lets `Brightness` be a `QTest` data column and pass through `QFETCH`; without it the data-driven
// tests would not compile.
Q_DECLARE_METATYPE(lumo::Brightness)

namespace {

// True when every channel of `c` lies between those of a and b, and c is
// neither of them.
bool strictlyBetween(const QColor& c, const QColor& a, const QColor& b)
{
    // Either bound may be the larger one, because the dark value of a channel can be below the
    // light one. For example, red goes from 0x0D down... or up to 0xA5, and 0x59 passes either
    // way.
    auto within = [](int v, int x, int y) { return v >= std::min(x, y) && v <= std::max(x, y); };
    // The channel checks ignore alpha, but `!=` compares whole colours, so a colour equal to an
    // endpoint in RGB that differs only in alpha still counts as between.
    return c != a && c != b && within(c.red(), a.red(), b.red()) && within(c.green(), a.green(), b.green()) &&
           within(c.blue(), a.blue(), b.blue());
}

} // namespace

// Each slot builds its own theme or scope, and `init`/`cleanup` keep the shared registry from
// carrying a service from one test into the next.
class ThemeTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::FakeAccessibility> _access;

private Q_SLOTS:
    // Clearing first, then providing a new fake, means no test sees `dark`, `reduced` or `set`
    // state left by an earlier one.
    void init()
    {
        platform::registry().clear();
        _access = std::make_shared<test::FakeAccessibility>();
        platform::registry().provide<platform::Accessibility>(_access, QStringLiteral("accessibility"));
    }
    void cleanup() { platform::registry().clear(); }

    void replacedRolesAndBackgrounds_data()
    {
        QTest::addColumn<Brightness>("brightness");
        QTest::addColumn<QString>("role");
        QTest::addColumn<uint>("argb");
        // Each role gives two rows, light and dark, so a wrong value names both the role and the
        // brightness that failed.
        const struct {
            const char* role;
            uint light, dark;
        } rows[] = {{"primary", 0xFF14B8A6, 0xFFA5B4FC},   {"secondary", 0xFF0D9488, 0xFFC4B5FD},
                    {"tertiary", 0xFF06B6D4, 0xFFF0ABFC},  {"surface", 0xFFFFFFFF, 0xFF15152A},
                    {"error", 0xFFEF4444, 0xFFFB7185},     {"pageBackground", 0xFFF6F6FB, 0xFF0B0B14}};
        for (const auto& r : rows) {
            QTest::addRow("light %s", r.role) << Brightness::light << QString::fromLatin1(r.role) << r.light;
            QTest::addRow("dark %s", r.role) << Brightness::dark << QString::fromLatin1(r.role) << r.dark;
        }
    }
    void replacedRolesAndBackgrounds()
    {
        QFETCH(Brightness, brightness);
        QFETCH(QString, role);
        QFETCH(uint, argb);
        const Theme t = buildTheme(brightness);
        // Maps the row's role name to the field it checks; the data rows only use these six keys.
        const QMap<QString, QColor> roles = {{"primary", t.scheme.primary},     {"secondary", t.scheme.secondary},
                                             {"tertiary", t.scheme.tertiary},   {"surface", t.scheme.surface},
                                             {"error", t.scheme.error},         {"pageBackground", t.pageBackground}};
        // Comparing `rgba` includes alpha, so an opaque role that came out translucent also fails.
        QCOMPARE(roles.value(role).rgba(), QRgb(argb));
        QCOMPARE(t.brightness, brightness);
    }

    void otherRolesComeFromTheSeed()
    {
        // The roles left alone are the scheme's, not a copy of a replaced one.
        const Theme light = buildTheme(Brightness::light), dark = buildTheme(Brightness::dark);
        // Differing `onSurface` between brightnesses shows the untouched roles still follow the
        // seed scheme for each brightness.
        QVERIFY(light.scheme.onSurface != dark.scheme.onSurface);
        QVERIFY(light.scheme.outlineVariant.isValid() && light.scheme.outlineVariant != light.scheme.surface);
        QVERIFY(light.scheme.surfaceContainerHighest != light.scheme.surface);
        // Body text is coloured from `onSurface`, so the type scale is built from the same scheme
        // in both brightnesses.
        QCOMPARE(light.text.bodyMedium.color, light.scheme.onSurface);
        QCOMPARE(dark.text.bodyMedium.color, dark.scheme.onSurface);
    }

    void semanticColours()
    {
        const Theme light = buildTheme(Brightness::light), dark = buildTheme(Brightness::dark);
        // The theme's semantic colours are exactly the presets, so callers may use either
        // `LmColors::light()` or `theme.lm`.
        QCOMPARE(light.lm, LmColors::light());
        QCOMPARE(dark.lm, LmColors::dark());
        QCOMPARE(light.lm.accent.rgba(), 0xFF0D9488u);
        // The hairline is the one slot checked for alpha: 0x1A in light and 0x33 in dark.
        QCOMPARE(light.lm.hairline.rgba(), 0x1A282859u);
        QCOMPARE(dark.lm.hairline.rgba(), 0x33FFFFFFu);
        QCOMPARE(dark.lm.scoreLow.rgba(), 0xFFFB7185u);
        QCOMPARE(light.motion.fast, 150ms);
    }

    void lmColorsBlendEverySlot()
    {
        const LmColors a = LmColors::light(), b = LmColors::dark();
        // At t=0 and t=1 the blend must return the endpoints exactly, with no drift from rounding.
        QCOMPARE(a.lerp(b, 0), a);
        QCOMPARE(a.lerp(b, 1), b);
        const LmColors mid = a.lerp(b, 0.5);
        // accent 0D9488 -> A5B4FC, info 2563EB -> 60A5FA, hairline's alpha 1A -> 33.
        QCOMPARE(mid.accent, QColor(0x59, 0xA4, 0xC2));
        QCOMPARE(mid.info, QColor(0x43, 0x84, 0xF3));
        // (26 + 51 + 1) / 2 = 39, which is the same half-up rounding applied to alpha.
        QCOMPARE(mid.hairline.alpha(), (0x1A + 0x33 + 1) / 2);
        // `onHero` stays equal to the light value at the midpoint, which holds only if it is the
        // same in both presets.
        QCOMPARE(mid.onHero, a.onHero);
    }

    void textStyles_data()
    {
        QTest::addColumn<QString>("style");
        QTest::addColumn<int>("size");
        QTest::addColumn<int>("weight");
        QTest::addColumn<double>("letterSpacing");
        // A zero line height skips that check for the row; only the body styles pin 1.45.
        QTest::addColumn<double>("lineHeight"); // 0: not checked
        QTest::newRow("displaySmall") << "displaySmall" << 32 << 800 << -0.5 << 0.0;
        QTest::newRow("headlineMedium") << "headlineMedium" << 26 << 700 << 0.0 << 0.0;
        QTest::newRow("titleLarge") << "titleLarge" << 20 << 700 << 0.0 << 0.0;
        QTest::newRow("titleMedium") << "titleMedium" << 16 << 600 << 0.15 << 0.0;
        QTest::newRow("bodyLarge") << "bodyLarge" << 16 << 400 << 0.5 << 1.45;
        QTest::newRow("bodyMedium") << "bodyMedium" << 14 << 400 << 0.25 << 1.45;
        QTest::newRow("labelLarge") << "labelLarge" << 14 << 600 << 0.1 << 0.0;
        QTest::newRow("labelSmall") << "labelSmall" << 11 << 500 << 0.3 << 0.0;
        // An untouched default of the type scale.
        QTest::newRow("bodySmall") << "bodySmall" << 12 << 400 << 0.4 << 0.0;
    }
    void textStyles()
    {
        QFETCH(QString, style);
        QFETCH(int, size);
        QFETCH(int, weight);
        QFETCH(double, letterSpacing);
        QFETCH(double, lineHeight);
        // Typography must not depend on brightness, so every row is checked against both themes.
        for (Brightness b : {Brightness::light, Brightness::dark}) {
            const Theme theme = buildTheme(b);
            const TextStyle& s = theme.text.byName(style);
            QCOMPARE(s.font.pixelSize(), size);
            QCOMPARE(int(s.font.weight()), weight);
            // QFont keeps spacing in 1/64 px.
            QVERIFY2(qAbs(s.font.letterSpacing() - letterSpacing) <= 1.0 / 64, qPrintable(style));
            QCOMPARE(s.font.family(), fontFamily());
            if (lineHeight > 0)
                QCOMPARE(s.lineHeight, lineHeight);
        }
    }

    void fontFamilyIsBundledOrSystem()
    {
        const QString family = fontFamily();
        QVERIFY(!family.isEmpty());
        // The bundled font is registered only when its resource is compiled in; otherwise the
        // family falls back to the platform's general system font.
        if (QFile::exists(QStringLiteral(":/fonts/BeVietnamPro_400Regular.ttf")))
            QCOMPARE(family, QStringLiteral("Be Vietnam Pro"));
        else
            QCOMPARE(family, QFontDatabase::systemFont(QFontDatabase::GeneralFont).family());
        // A second call must return the same family, so repeated lookups do not register the font
        // again.
        QCOMPARE(fontFamily(), family); // registered once, stable
    }

    void glowIsOneTealShadow()
    {
        // `glow` takes an opacity and returns a single shadow whose colour is fixed and whose
        // alpha scales with that opacity.
        const QList<Shadow> g = LM::glow(0.12);
        QCOMPARE(g.size(), 1);
        QCOMPARE(g[0].color.rgb(), QColor(0x14, 0xB8, 0xA6).rgb());
        // qRound(0.12 * 255) = qRound(30.6) = 31.
        QCOMPARE(g[0].color.alpha(), qRound(0.12 * 255));
        QCOMPARE(g[0].offset, QPointF(0, 10));
        QCOMPARE(g[0].blurRadius, 30.0);
        QCOMPARE(g[0].spread, 0.0);
        QCOMPARE(LM::glow(0.5)[0].color.alpha(), qRound(0.5 * 255));
    }

    void outsideAnyThemeGetsLightValues()
    {
        // A widget tree with no `ThemeScope` above it has no theme, so every `LmThemeX` lookup
        // must fall back.
        QWidget loose;
        QWidget child(&loose);
        QCOMPARE(LmThemeX::themeOf(&child), nullptr);
        QCOMPARE(LmThemeX::lm(&child), LmColors::light());
        QCOMPARE(LmThemeX::motion(&child).fast, 150ms);
        QCOMPARE(LmThemeX::of(&child).scheme.primary.rgba(), 0xFF14B8A6u);
        // A null widget falls back to the light colours the same way a loose widget does.
        QCOMPARE(LmThemeX::lm(nullptr), LmColors::light());
    }

    void descendantsReachTheNearestScope()
    {
        // Setting dark before the scope is built makes the scope start dark with no transition.
        _access->dark = true;
        ThemeScope scope;
        QWidget middle(&scope);
        QWidget leaf(&middle);
        // The lookup climbs two parents to reach the scope, and returns the scope's own `Theme`
        // object, not a copy.
        QCOMPARE(LmThemeX::themeOf(&leaf), &scope.theme());
        QCOMPARE(LmThemeX::lm(&leaf), LmColors::dark());
        QCOMPARE(scope.brightness(), Brightness::dark);
        // Children inherit the palette; popups get it from the application.
        QCOMPARE(leaf.palette().color(QPalette::Window), QColor::fromRgba(0xFF0B0B14));
        // The application palette is checked as well, because popups are not children of the
        // scope.
        QCOMPARE(QApplication::palette().color(QPalette::Window), QColor::fromRgba(0xFF0B0B14));
    }

    void switchBlendsColoursButNotMotion()
    {
        ThemeScope scope;
        QWidget leaf(&scope);
        QLabel label(QStringLiteral("Xin chào"), &leaf);
        scope.show();
        // The fake starts with dark off, so the scope starts on the light accent.
        QCOMPARE(LmThemeX::lm(&leaf).accent.rgba(), 0xFF0D9488u);
        // Without reduced motion, switching to dark starts a blend, while `brightness()` already
        // reports the target.
        _access->set(false, 1.0, true);
        QVERIFY(scope.isTransitioning());
        QCOMPARE(scope.brightness(), Brightness::dark);
        const QColor light = LmColors::light().accent, dark = LmColors::dark().accent;
        bool sawMiddle = false;
        QElapsedTimer clock;
        clock.start();
        // Polls every 10 ms for up to 2 s. At least one sample must fall strictly between the two
        // accents, or `sawMiddle` stays false.
        while (scope.isTransitioning() && clock.elapsed() < 2000) {
            QTest::qWait(10);
            const QColor now = LmThemeX::lm(&leaf).accent;
            if (strictlyBetween(now, light, dark)) {
                sawMiddle = true;
                // Motion values are not blended: mid-switch they already equal the fixed 150 ms.
                QCOMPARE(LmThemeX::motion(&leaf).fast, 150ms);
                // The scheme's primary role blends along with the semantic colours, between its
                // light and dark values from the role table.
                QVERIFY(strictlyBetween(scope.theme().scheme.primary, QColor::fromRgba(0xFF14B8A6),
                                        QColor::fromRgba(0xFFA5B4FC)));
            }
        }
        QVERIFY(sawMiddle);
        // Once the blend ends, the colour is exactly the dark preset, not a rounded near miss.
        QCOMPARE(LmThemeX::lm(&leaf).accent, dark);
        QCOMPARE(scope.theme().pageBackground.rgba(), 0xFF0B0B14u);
        // What the widgets paint with ends on the new theme too, not on a colour of the blend.
        const QColor text = buildTheme(Brightness::dark).scheme.onSurface;
        // `name()` compares RGB only; the palette pushed to widgets must end on the dark theme's
        // `onSurface`.
        QCOMPARE(leaf.palette().color(QPalette::WindowText).name(), text.name());
        QCOMPARE(label.palette().color(QPalette::WindowText).name(), text.name());
    }

    void reversingMidSwitchStartsFromWhatIsShown()
    {
        ThemeScope scope;
        _access->set(false, 1.0, true);
        // Waits until the forward blend has left the light accent, then lets it run another 40 ms
        // before sampling what is shown.
        QTRY_VERIFY(scope.theme().lm.accent != LmColors::light().accent);
        QTest::qWait(40);
        const QColor shown = scope.theme().lm.accent;
        // Reversing mid-blend back to light is the case under test.
        _access->set(false, 1.0, false);
        // No jump to either end: the blend restarts from the shown colour.
        QVERIFY(scope.theme().lm.accent != LmColors::dark().accent);
        QVERIFY(scope.theme().lm.accent != LmColors::light().accent || shown == LmColors::light().accent);
        // The reversed blend still ends exactly on light.
        QTRY_COMPARE(scope.theme().lm.accent, LmColors::light().accent);
    }

    void reducedMotionZeroesDurationsAndSwitchesAtOnce()
    {
        // With reduced motion off, durations pass through unchanged.
        QCOMPARE(LmThemeX::reduced(150ms), 150ms);
        _access->reduced = true;
        // With reduced motion on, every duration, short or long, becomes zero.
        for (auto d : {150ms, 200ms, 460ms, 900ms, 1200ms})
            QCOMPARE(LmThemeX::reduced(d), 0ms);
        QVERIFY(LmThemeX::animationsDisabled());
        ThemeScope scope;
        // Under reduced motion the switch applies at once, so no transition is ever observed.
        _access->set(true, 1.0, true);
        QVERIFY(!scope.isTransitioning());
        QCOMPARE(scope.theme().lm, LmColors::dark());
    }

    void noAccessibilityRegisteredKeepsDurations()
    {
        // With no accessibility service at all, `reduced` and `animationsDisabled` behave as if
        // motion were allowed.
        platform::registry().clear();
        QCOMPARE(LmThemeX::reduced(900ms), 900ms);
        QVERIFY(!LmThemeX::animationsDisabled());
        ThemeScope scope; // light, and no crash without a platform source
        QCOMPARE(scope.brightness(), Brightness::light);
    }

    void textScaleScalesEveryStyle()
    {
        ThemeScope scope;
        QWidget leaf(&scope);
        QLabel label(QStringLiteral("Xin chào"), &leaf);
        scope.show();
        scope.setTextScale(1.5);
        QCOMPARE(scope.textScale(), 1.5);
        // 14 px body text × 1.5 = 21 px, and the label inherits it from the palette and font the
        // scope sets.
        QCOMPARE(label.font().pixelSize(), 21); // the body text the label inherits
        // 16 × 1.5 = 24 and 11 × 1.5 = 16.5, which rounds to 17, so each style scales from its own
        // base size.
        QCOMPARE(LmThemeX::of(&leaf).text.titleMedium.font.pixelSize(), 24);
        QCOMPARE(LmThemeX::of(&leaf).text.bodyMedium.font.pixelSize(), 21);
        QCOMPARE(LmThemeX::of(&leaf).text.labelSmall.font.pixelSize(), 17);
        // A later colour switch keeps the scale.
        _access->reduced = true;
        _access->set(true, 1.0, true);
        // Reduced motion makes the dark switch immediate; displaySmall is 32 × 1.5 = 48, so the
        // rebuilt theme keeps the scale.
        QCOMPARE(LmThemeX::of(&leaf).text.displaySmall.font.pixelSize(), 48);
    }

    // Keyboard focus on a themed button shows along its rounded outline,
    // not as the widget style's square tinted focus frame inside it.
    void focusedButtonKeepsItsRoundedShape_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::newRow("outlined") << QStringLiteral("outlined");
        QTest::newRow("filled") << QStringLiteral("filled");
    }
    void focusedButtonKeepsItsRoundedShape()
    {
        QFETCH(QString, variant);
        // Reduced motion keeps focus styling from animating between the two grabs.
        _access->reduced = true;
        ThemeScope scope;
        auto* row = new QHBoxLayout(&scope);
        row->setContentsMargins(20, 20, 20, 20);
        // The line edit is placed first so a single Tab moves focus onto the button.
        auto* before = new QLineEdit; // the focus comes from here by Tab
        auto* button = new QPushButton(QStringLiteral("Thử lại"));
        button->setProperty("variant", variant);
        button->setFixedSize(180, 48);
        row->addWidget(before);
        row->addWidget(button);
        scope.resize(440, 100);
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        before->setFocus();
        QApplication::processEvents();
        // `geometry()` is in the scope's coordinates, which match the scope grab, so the copies
        // cover only the button.
        const QRect area = button->geometry();
        const QImage rest = scope.grab().toImage().copy(area);
        QTest::keyClick(before, Qt::Key_Tab);
        QTRY_VERIFY(button->hasFocus());
        QApplication::processEvents();
        const QImage focused = scope.grab().toImage().copy(area);

        // The focus is visible...
        QVERIFY(rest != focused);
        // ...but not in the corners outside the rounded border, nor as a fill
        // between the border and the label.
        const int h = area.height(), w = area.width();
        // The four points 1 px in from each corner lie outside a rounded border. The four points 5
        // to 7 px in from each edge's midpoint lie between the border and the label. All eight
        // must be unchanged by focus.
        for (const QPoint at : {QPoint(1, 1), QPoint(w - 2, 1), QPoint(1, h - 2), QPoint(w - 2, h - 2),
                                QPoint(6, h / 2), QPoint(w - 7, h / 2), QPoint(w / 2, 5), QPoint(w / 2, h - 6)})
            QVERIFY2(rest.pixel(at) == focused.pixel(at),
                     qPrintable(QStringLiteral("(%1,%2): %3 at rest, %4 focused")
                                    .arg(at.x()).arg(at.y())
                                    .arg(QColor(rest.pixel(at)).name(QColor::HexArgb),
                                         QColor(focused.pixel(at)).name(QColor::HexArgb))));
    }

    void styleHooksReachQtWidgets()
    {
        // Reduced motion so that the later dark switch repaints at once, before the card is
        // grabbed.
        _access->reduced = true;
        ThemeScope scope;
        auto* l = new QVBoxLayout(&scope);
        auto* filled = new QPushButton(QStringLiteral("Lưu"));
        filled->setProperty("variant", QStringLiteral("filled"));
        auto* outlined = new QPushButton(QStringLiteral("Huỷ"));
        outlined->setProperty("variant", QStringLiteral("outlined"));
        auto* plain = new QPushButton(QStringLiteral("Lưu"));
        auto* card = new QFrame;
        card->setProperty("class", QStringLiteral("card"));
        auto* divider = new QFrame;
        divider->setProperty("class", QStringLiteral("divider"));
        auto* field = new QLineEdit;
        for (QWidget* w : {static_cast<QWidget*>(filled), static_cast<QWidget*>(outlined), static_cast<QWidget*>(plain), static_cast<QWidget*>(card),
                           static_cast<QWidget*>(divider), static_cast<QWidget*>(field)})
            l->addWidget(w);
        scope.resize(300, 400);
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        // Themed variants get at least a 48 px height; `plain` has no `variant` property and keeps
        // the style's smaller default.
        QVERIFY(filled->height() >= 48);
        // The outline's own pixel counts in the 48, so both variants line up.
        QCOMPARE(outlined->height(), filled->height());
        QVERIFY(plain->height() < 48);
        // A `divider` frame is exactly one pixel high.
        QCOMPARE(divider->height(), 1);
        // The card is filled with the surface colour.
        card->setFixedSize(100, 60);
        QApplication::processEvents();
        const QImage img = card->grab().toImage();
        // The centre of the 100×60 card must be light surface white, which is opaque, so `rgb()`
        // compares fully.
        QCOMPARE(QColor(img.pixel(50, 30)).rgb(), QColor(Qt::white).rgb());
        // A theme switch reaches the style sheet too.
        _access->set(true, 1.0, true);
        QApplication::processEvents();
        const QImage darkImg = card->grab().toImage();
        QCOMPARE(QColor(darkImg.pixel(50, 30)).rgb(), QColor::fromRgba(0xFF15152A).rgb());
    }
};

// `QTEST_MAIN` builds a `QApplication`, which the widget, palette and grab tests need.
QTEST_MAIN(ThemeTest)
#include "theme_test.moc"
