/*
 * Exercises the app's shared widgets: the streak ring and its painter, the confetti burst with its
 * particles and layout, grade buttons, lifting cards, empty, error, skeleton and loading states,
 * and gradient texts. Every test installs a fresh FakeAccessibility in the platform registry;
 * widgets read their motion setting from it. Tests switch reduced motion on with `reduced` before
 * building a widget, or mid-run with set(), to check that effects jump to their final state or
 * stop. Pure helpers such as RingPainter, ConfettiPainter, CardLook, makeParticles and shimmerLine
 * are checked with exact numbers. Live widgets are checked through their state accessors and
 * through grabbed images.
 */
#include "platform/services/registry.h"
#include "support/fake_services.h"
#include "widgets.h"
#include "widgets_p.h"

#include <QAccessible>
#include <QApplication>
#include <QBoxLayout>
#include <QEnterEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVariantAnimation>

#include <numbers>

using namespace lumo;
using namespace std::chrono_literals;

namespace {

// Sends an enter event straight to the widget at local point (5, 5), so hover is tested without a
// shown window or a real cursor. The global position comes from mapToGlobal so all three
// coordinates agree.
void hoverIn(QWidget* w)
{
    const QPointF at(5, 5);
    QEnterEvent e(at, at, w->mapToGlobal(at));
    QApplication::sendEvent(w, &e);
}

// A bare Leave event is enough to end hover; no position is needed.
void hoverOut(QWidget* w)
{
    QEvent e(QEvent::Leave);
    QApplication::sendEvent(w, &e);
}

// Pixels that are not fully transparent.
int inkedPixels(const QImage& img)
{
    // Counts every pixel whose alpha is not zero. On a transparent background, that means anything
    // that was drawn at all.
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            n += qAlpha(img.pixel(x, y)) != 0;
    return n;
}

QImage paintRing(double progress, QColor track = Qt::transparent)
{
    // A 132 by 132 image cleared to transparent, so only what the painter draws has any alpha.
    // With the default transparent track, only the progress arc can ink pixels.
    QImage img(132, 132, QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter p(&img);
    detail::RingPainter{progress, track}.paint(p, img.size());
    return img;
}

} // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::FakeAccessibility> _access;

private Q_SLOTS:
    // The fake is kept in _access so tests can flip its settings after widgets exist. It is
    // provided under the "accessibility" name before any widget is built.
    void init()
    {
        platform::registry().clear();
        _access = std::make_shared<test::FakeAccessibility>();
        platform::registry().provide<platform::Accessibility>(_access, QStringLiteral("accessibility"));
    }
    void cleanup() { platform::registry().clear(); }

    // --- StreakRing -------------------------------------------------------

    void ringTarget_data()
    {
        // Progress is done divided by total, clamped to 0..1, and 0 whenever total is zero or
        // negative. For example, 5 of 10 gives 0.5 and 12 of 10 clamps to 1.0. An arc is drawn
        // only when progress is above 0.
        QTest::addColumn<int>("done");
        QTest::addColumn<int>("total");
        QTest::addColumn<double>("progress");
        QTest::addColumn<bool>("arc");
        QTest::newRow("no total") << 3 << 0 << 0.0 << false;
        QTest::newRow("negative total") << 3 << -2 << 0.0 << false;
        QTest::newRow("nothing done") << 0 << 5 << 0.0 << false;
        QTest::newRow("half") << 5 << 10 << 0.5 << true;
        QTest::newRow("more than total") << 12 << 10 << 1.0 << true;
        QTest::newRow("negative done") << -1 << 10 << 0.0 << false;
    }
    void ringTarget()
    {
        QFETCH(int, done);
        QFETCH(int, total);
        QFETCH(double, progress);
        QFETCH(bool, arc);
        // Reduced motion makes progress() the target at once, so it can be compared without
        // waiting for an animation.
        _access->reduced = true;
        StreakRing ring(done, total, 4);
        QCOMPARE(ring.progress(), progress);
        // On a 132 px square the ring is centred at (66, 66) with radius 60, whatever the
        // progress.
        const auto g = detail::RingPainter{ring.progress(), Qt::gray}.geometry(QSizeF(132, 132));
        QCOMPARE(g.hasArc, arc);
        QCOMPARE(g.radius, 60.0);
        QCOMPARE(g.center, QPointF(66, 66));
        // The span is negative so it runs clockwise in Qt's angle convention. Half progress gives
        // -180 degrees and a full ring -360.
        QCOMPARE(g.spanDeg, -progress * 360);
        // The counts are printed as given, whatever the ring shows.
        QCOMPARE(ring.accessibleName(),
                 QStringLiteral("Tiến độ hôm nay %1 trên %2 thẻ, chuỗi 4 ngày").arg(done).arg(total));
    }

    void ringWithNothingDoneDrawsNoDot()
    {
        // Only the arc is inked when the track is transparent: progress 0
        // must leave the image empty (no rounded cap at the top).
        QCOMPARE(inkedPixels(paintRing(0.0)), 0);
        const QImage quarter = paintRing(0.25);
        QVERIFY(inkedPixels(quarter) > 0);
        // Clockwise from the top: the right half is inked, the left is not.
        QVERIFY(qAlpha(quarter.pixel(126, 66)) > 0);
        QCOMPARE(qAlpha(quarter.pixel(6, 66)), 0);
        // A full ring is inked all the way round.
        const QImage full = paintRing(1.0);
        // The four compass points of the ring: top, right, bottom and left, each 60 px from the
        // centre.
        for (QPoint p : {QPoint(66, 6), QPoint(126, 66), QPoint(66, 126), QPoint(6, 66)})
            QVERIFY(qAlpha(full.pixel(p)) > 0);
    }

    // shouldRepaint compares both the progress and the track colour; equal values on both ask for
    // no repaint.
    void ringPainterRepaintsOnlyOnChange()
    {
        const detail::RingPainter a{0.5, Qt::gray};
        QVERIFY(!a.shouldRepaint(detail::RingPainter{0.5, Qt::gray}));
        QVERIFY(a.shouldRepaint(detail::RingPainter{0.6, Qt::gray}));
        QVERIFY(a.shouldRepaint(detail::RingPainter{0.5, Qt::red}));
    }

    // Before its first showing the ring holds progress 0 and setValues does not start a sweep.
    // Once shown, it sweeps from 0 to 5/10 = 0.5. A new target of 10/10 then animates from the 0.5
    // already shown, not from 0.
    void ringAnimatesFromWhatItShows()
    {
        StreakRing ring(5, 10, 1);
        // Built but not yet on screen: the sweep waits for the first showing.
        QVERIFY(!ring.animating());
        QCOMPARE(ring.progress(), 0.0);
        ring.setValues(6, 10, 1);
        QVERIFY(!ring.animating());
        ring.setValues(5, 10, 1);
        ring.show();
        QVERIFY(ring.animating());
        QVERIFY(ring.progress() < 0.5);
        QTRY_COMPARE_WITH_TIMEOUT(ring.progress(), 0.5, 3000);
        ring.setValues(10, 10, 2);
        QVERIFY(ring.animating());
        QTest::qWait(30);
        QVERIFY(ring.progress() >= 0.5 && ring.progress() < 1.0);
        QTRY_COMPARE_WITH_TIMEOUT(ring.progress(), 1.0, 3000);
        // Same target on a rebuild: nothing moves.
        ring.setValues(20, 20, 3);
        QVERIFY(!ring.animating());
        // The label takes the new counts even though the ring did not move.
        QCOMPARE(ring.accessibleName(), QStringLiteral("Tiến độ hôm nay 20 trên 20 thẻ, chuỗi 3 ngày"));
    }

    // With reduced motion, progress lands on the target straight away: 3/4 = 0.75, and then 1/4 =
    // 0.25 after setValues.
    void ringUnderReducedMotionShowsFinalProgressAtOnce()
    {
        _access->reduced = true;
        StreakRing ring(3, 4, 1);
        QVERIFY(!ring.animating());
        QCOMPARE(ring.progress(), 0.75);
        ring.setValues(1, 4, 1);
        QVERIFY(!ring.animating());
        QCOMPARE(ring.progress(), 0.25);
    }

    // --- ConfettiBurst ----------------------------------------------------

    void confettiTrigger_data()
    {
        // A burst starts only on a change from false to true. For example, false then true, false,
        // true gives two bursts. Being built with true counts as already fired, so "first shown
        // with true" never bursts and a later false is needed to re-arm. Repeated trues fire once.
        QTest::addColumn<bool>("initial");
        QTest::addColumn<QList<bool>>("rebuilds");
        QTest::addColumn<int>("bursts");
        QTest::newRow("false true false true") << false << QList<bool>{true, false, true} << 2;
        QTest::newRow("true stays true") << false << QList<bool>{true, true, true, true, true} << 1;
        QTest::newRow("first shown with true") << true << QList<bool>{true, true} << 0;
        QTest::newRow("shown true, then false, true") << true << QList<bool>{false, true} << 1;
        QTest::newRow("never true") << false << QList<bool>{false, false} << 0;
    }
    // running() must be true exactly when at least one burst was started.
    void confettiTrigger()
    {
        QFETCH(bool, initial);
        QFETCH(QList<bool>, rebuilds);
        QFETCH(int, bursts);
        QWidget host;
        host.resize(300, 400);
        ConfettiBurst burst(initial, &host, 1u);
        QSignalSpy spy(&burst, &ConfettiBurst::burstStarted);
        for (bool fire : rebuilds)
            burst.setFire(fire);
        QCOMPARE(spy.count(), bursts);
        QCOMPARE(burst.running(), bursts > 0);
    }

    // t() is the burst's progress. Firing again mid-burst restarts t near 0 instead of ignoring
    // the new true. The burst then runs to its end within the timeout.
    void confettiRestartsMidBurstAndEnds()
    {
        QWidget host;
        host.resize(300, 400);
        ConfettiBurst burst(false, &host, 3u);
        burst.setFire(true);
        QTRY_VERIFY(burst.t() > 0.05);
        burst.setFire(false);
        QVERIFY(burst.running()); // turning false does not stop a burst
        burst.setFire(true);
        QVERIFY(burst.t() < 0.05);
        const auto first = burst.particles();
        QTRY_VERIFY_WITH_TIMEOUT(!burst.running(), 4000);
        // Idle again: nothing drawn, and the next burst reuses the particles.
        QCOMPARE(inkedPixels(burst.grab().toImage()), 0);
        burst.setFire(false);
        burst.setFire(true);
        // Index 0's x and index 59's colour match the first burst, so the next burst reuses the
        // existing particles instead of regenerating them.
        QCOMPARE(burst.particles().size(), ConfettiBurst::particleCount);
        QCOMPARE(burst.particles()[0].x, first[0].x);
        QCOMPARE(burst.particles()[59].color, first[59].color);
    }

    // Under reduced motion no burstStarted is emitted for any rising edge, the burst never runs,
    // and a grab stays fully transparent.
    void confettiUnderReducedMotionNeverDraws()
    {
        _access->reduced = true;
        QWidget host;
        host.resize(200, 200);
        ConfettiBurst burst(false, &host, 5u);
        QSignalSpy spy(&burst, &ConfettiBurst::burstStarted);
        burst.setFire(true);
        burst.setFire(false);
        burst.setFire(true);
        QCOMPARE(spy.count(), 0);
        QVERIFY(!burst.running());
        QCOMPARE(inkedPixels(burst.grab().toImage()), 0);
    }

    // One burst, one shimmering skeleton and one animating ring are all live before reduced motion
    // is switched on mid-run through set().
    void effectsStopWhenAnimationsAreTurnedOffMidRun()
    {
        QWidget host;
        host.resize(300, 400);
        ConfettiBurst burst(false, &host, 11u);
        burst.setFire(true);
        QTRY_VERIFY(burst.t() > 0.05);
        SkeletonBox box;
        box.resize(300, 64);
        box.grab();
        QCOMPARE(box.shimmer()->state(), QAbstractAnimation::Running);
        StreakRing ring(3, 4, 1);
        ring.show();
        QVERIFY(ring.animating());

        _access->set(true, 1.0, false);
        // After the switch the burst stops and draws nothing. The shimmer is stopped or removed,
        // so the skeleton's middle row is one colour at x 40 and x 260.
        QCOMPARE(inkedPixels(burst.grab().toImage()), 0);
        QVERIFY(!burst.running());
        const QImage flat = box.grab().toImage();
        QVERIFY(box.shimmer() == nullptr || box.shimmer()->state() != QAbstractAnimation::Running);
        QCOMPARE(flat.pixel(40, 32), flat.pixel(260, 32));
        // The ring's next frame lands on the final progress.
        QSignalSpy tick(ring.findChild<QVariantAnimation*>(), &QVariantAnimation::valueChanged);
        QVERIFY(tick.wait(1000));
        QVERIFY(!ring.animating());
        QCOMPARE(ring.progress(), 0.75);

        // Back on: the shimmer sweeps again.
        _access->set(false, 1.0, false);
        box.grab();
        QVERIFY(box.shimmer());
        QCOMPARE(box.shimmer()->state(), QAbstractAnimation::Running);
    }

    // The burst takes its parent's whole rect when built and follows it on resize, here to 500 by
    // 600. It is transparent for the mouse, so a click at the button reaches the button. childAt
    // still finds the button under the burst.
    void confettiCoversItsParentAndIgnoresTheMouse()
    {
        QWidget host;
        host.resize(320, 240);
        auto* button = new QPushButton(QStringLiteral("Tiếp"), &host);
        button->setGeometry(10, 10, 100, 40);
        ConfettiBurst burst(false, &host, 9u);
        QCOMPARE(burst.geometry(), host.rect());
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        host.resize(500, 600);
        QCOMPARE(burst.geometry(), QRect(0, 0, 500, 600));
        QVERIFY(burst.testAttribute(Qt::WA_TransparentForMouseEvents));
        burst.setFire(true);
        QSignalSpy clicks(button, &QPushButton::clicked);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(clicks.count(), 1);
        QCOMPARE(host.childAt(50, 30), button);
    }

    // Screens add the burst when they need it, often to a page that is on
    // screen already; it must still be seen.
    void confettiIsSeenHoweverItJoinedItsParent_data()
    {
        QTest::addColumn<QString>("joined");
        QTest::newRow("made before the parent was shown") << QStringLiteral("before");
        QTest::newRow("made after the parent was shown") << QStringLiteral("after");
        QTest::newRow("moved to a shown parent") << QStringLiteral("moved");
    }
    // A child created under a visible parent, or re-parented with setParent, is hidden in Qt until
    // shown. The three rows check that the burst makes itself visible in every case. In the moved
    // case, ownership passes from the unique_ptr to the host through setParent.
    void confettiIsSeenHoweverItJoinedItsParent()
    {
        QFETCH(QString, joined);
        QWidget host;
        host.resize(320, 400);
        ConfettiBurst* burst = nullptr;
        if (joined == QStringLiteral("before"))
            burst = new ConfettiBurst(false, &host, 4u);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        if (joined == QStringLiteral("after"))
            burst = new ConfettiBurst(false, &host, 4u);
        std::unique_ptr<ConfettiBurst> loose;
        if (joined == QStringLiteral("moved")) {
            loose = std::make_unique<ConfettiBurst>(false, nullptr, 4u);
            burst = loose.release();
            burst->setParent(&host);
        }
        const QImage idle = host.grab().toImage();
        burst->setFire(true);
        // The window between 0.15 and 0.6 catches particles inside the page and not yet faded out.
        QTRY_VERIFY(burst->t() > 0.15 && burst->t() < 0.6);
        const QImage during = host.grab().toImage();
        QCOMPARE(burst->geometry(), host.rect());
        // Pixels the burst changed on the page.
        int confetti = 0;
        for (int y = 0; y < during.height(); ++y)
            for (int x = 0; x < during.width(); ++x)
                confetti += during.pixel(x, y) != idle.pixel(x, y);
        // Counts pixels that differ between the idle and mid-burst grabs and demands more than
        // 200. On failure the count is printed.
        QVERIFY2(confetti > 200, qPrintable(QString::number(confetti)));
    }

    void particlesFollowTheGeneratorOrder()
    {
        // With seed 42, each particle must have x in [0, 1), angle in [0, 2π), speed in [0.6,
        // 1.5), size in [5, 12) and a colour from the palette.
        std::mt19937 gen(42);
        const QList<detail::Particle> ps = detail::makeParticles(gen, 60);
        QCOMPARE(ps.size(), 60);
        for (const auto& p : ps) {
            QVERIFY(p.x >= 0 && p.x < 1);
            QVERIFY(p.angle >= 0 && p.angle < 2 * std::numbers::pi);
            QVERIFY(p.speed >= 0.6 && p.speed < 1.5);
            QVERIFY(p.size >= 5 && p.size < 12);
            QVERIFY(detail::confettiColors().contains(p.color));
        }
        // Five draws per particle, in the order x, angle, speed, size, colour.
        std::mt19937 again(42);
        // Replays the same seed through the same distributions. A real r in [0, 1) gives speed
        // r·0.9 + 0.6 and size r·7 + 5, and an index 0..4 picks the colour. Checking two particles
        // fixes the draw order and shows that no extra draws sit between particles.
        std::uniform_real_distribution<double> real(0.0, 1.0);
        std::uniform_int_distribution<int> pick(0, 4);
        for (int i = 0; i < 2; ++i) {
            QCOMPARE(ps[i].x, real(again));
            QCOMPARE(ps[i].angle, real(again) * 2 * std::numbers::pi);
            QCOMPARE(ps[i].speed, real(again) * 0.9 + 0.6);
            QCOMPARE(ps[i].size, real(again) * 7 + 5);
            QCOMPARE(ps[i].color, detail::confettiColors()[pick(again)]);
        }
    }

    void confettiPlacement_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("origin");
        QTest::addColumn<double>("rotation");
        QTest::addColumn<int>("alpha");
        // x 0.5, angle 0, speed 1, on a 200 x 100 area.
        QTest::newRow("start: just above the top") << 0.0 << QPointF(100, -10) << 0.0 << 255;
        // At t = 0.5: y = 1 · 0.5 · 120 − 10 = 50, rotation 4, and alpha 127.5, which the one-step
        // tolerance lets round to 128.
        QTest::newRow("half") << 0.5 << QPointF(100 + 18 * std::sin(3.0), 50) << 4.0 << 128;
        QTest::newRow("end: faded out") << 1.0 << QPointF(100 + 18 * std::sin(6.0), 110) << 8.0 << 0;
    }
    void confettiPlacement()
    {
        QFETCH(double, t);
        QFETCH(QPointF, origin);
        QFETCH(double, rotation);
        QFETCH(int, alpha);
        // Fields are given in the generator's order: x, angle, speed, size, colour. The second
        // particle is the slowest speed makeParticles can produce.
        detail::Particle p{0.5, 0.0, 1.0, 10.0, QColor::fromRgba(brand::teal)};
        detail::Particle slow{0.0, std::numbers::pi / 2, 0.6, 5.0, QColor(Qt::red)};
        const auto placed = detail::ConfettiPainter{{p, slow}, t}.layout(QSizeF(200, 100));
        QCOMPARE(placed.size(), 2);
        QVERIFY(qAbs(placed[0].origin.x() - origin.x()) < 1e-9);
        QVERIFY(qAbs(placed[0].origin.y() - origin.y()) < 1e-9);
        QCOMPARE(placed[0].rotation, rotation);
        // A size of 10 is drawn as a 10 by 5 rectangle.
        QCOMPARE(placed[0].size, QSizeF(10, 5));
        QVERIFY(qAbs(placed[0].color.alpha() - alpha) <= 1);
        // The slowest particle only gets to 0.62 H.
        QVERIFY(qAbs(placed[1].origin.y() - (0.6 * t * 120 - 10)) < 1e-9);
        // A changed t asks for a repaint; an equal t with the same particles does not.
        const detail::ConfettiPainter now{{p}, 0.3}, before{{p}, 0.2}, same{{p}, 0.3};
        QVERIFY(now.shouldRepaint(before));
        QVERIFY(!now.shouldRepaint(same));
    }

    // --- GradeButton ------------------------------------------------------

    void gradeButtonAnnouncement_data()
    {
        // The accessible name joins label and hint with a comma and a space, or is the label alone
        // when the hint is empty.
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QString>("name");
        QTest::newRow("with hint") << "6 phút" << "Khó, 6 phút";
        QTest::newRow("without hint") << "" << "Khó";
    }
    void gradeButtonAnnouncement()
    {
        QFETCH(QString, hint);
        QFETCH(QString, name);
        int pressed = 0;
        GradeButton button(QStringLiteral("Khó"), hint, LmColors::light().warning, [&] { ++pressed; });
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&button);
        QVERIFY(a);
        QCOMPARE(a->role(), QAccessible::Button);
        QCOMPARE(a->text(QAccessible::Name), name);
        button.resize(button.sizeHint());
        // Whatever the hint, the button must be at least 56 px tall, and a click runs the callback
        // exactly once.
        QVERIFY(button.sizeHint().height() >= 56);
        button.show();
        QVERIFY(QTest::qWaitForWindowExposed(&button));
        QTest::mouseClick(&button, Qt::LeftButton);
        QCOMPARE(pressed, 1);
    }

    void gradeButtonsShareTheRow_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("room to spare") << 600;
        // Narrower than the buttons ask for: the share stays equal, as it
        // does not follow the length of each hint.
        QTest::newRow("narrow row") << 300;
    }
    // With no margins or spacing, each of the four buttons gets a quarter of the row within 1 px:
    // 150 at 600 and 75 at 300. This holds even though the hints range from none to "2,5 tháng
    // nữa".
    void gradeButtonsShareTheRow()
    {
        QFETCH(int, width);
        QWidget row;
        auto* l = new QHBoxLayout(&row);
        l->setContentsMargins(0, 0, 0, 0);
        l->setSpacing(0);
        const QList<std::pair<QString, QString>> grades = {{QStringLiteral("Quên"), QStringLiteral("<1 phút")},
                                                           {QStringLiteral("Khó"), QStringLiteral("2,5 tháng nữa")},
                                                           {QStringLiteral("Ổn"), QStringLiteral("1 ngày")},
                                                           {QStringLiteral("Dễ"), QString()}};
        QList<GradeButton*> buttons;
        for (const auto& [label, hint] : grades) {
            buttons << new GradeButton(label, hint, Qt::red, [] {});
            l->addWidget(buttons.last());
        }
        row.resize(width, 80);
        row.show();
        QVERIFY(QTest::qWaitForWindowExposed(&row));
        for (GradeButton* b : buttons) {
            QVERIFY2(qAbs(b->width() - width / 4) <= 1, qPrintable(QString::number(b->width())));
            QVERIFY(b->height() >= 56);
        }
        // One line without a hint, two with: the hinted one asks for more.
        QVERIFY(buttons[0]->sizeHint().height() >= buttons[3]->sizeHint().height());
    }

    // --- AppCard ----------------------------------------------------------

    void cardWithoutTapNeverLifts()
    {
        ThemeScope scope;
        auto* card = new AppCard(new QLabel(QStringLiteral("resilient")), QMargins(16, 16, 16, 16), {}, false, &scope);
        const auto rest = card->look();
        hoverIn(card);
        QVERIFY(card->hover());
        QVERIFY(!card->lifted());
        QTest::qWait(200);
        QCOMPARE(card->liftProgress(), 0.0);
        QCOMPARE(card->look().dy, 0.0);
        QCOMPARE(card->look().shadow.color, rest.shadow.color);
        QVERIFY(!card->testAttribute(Qt::WA_SetCursor));
        QCOMPARE(card->cursor().shape(), Qt::ArrowCursor);
        QTest::mouseClick(card, Qt::LeftButton); // nothing to run, nothing breaks
        QVERIFY(!card->rippleVisible());
    }

    // With a tap callback, the light theme's resting look is the 0x14282859 shadow at offset 6 and
    // a 1 px border. At full lift the card moves up 2 px and the shadow becomes the 0.12 glow,
    // offset 10 with blur 30. The border turns to outlineVariant at 0.8 opacity.
    void cardWithTapLiftsOnHover()
    {
        ThemeScope scope;
        int taps = 0;
        auto* card = new AppCard(new QLabel(QStringLiteral("thrive")), QMargins(16, 16, 16, 16), [&] { ++taps; },
                                 false, &scope);
        QCOMPARE(card->cursor().shape(), Qt::PointingHandCursor);
        const auto rest = card->look();
        QCOMPARE(rest.shadow.color.rgba(), 0x14282859u);
        QCOMPARE(rest.shadow.offset, QPointF(0, 6));
        QCOMPARE(rest.borderWidth, 1.0);
        hoverIn(card);
        QVERIFY(card->lifted());
        QVERIFY(card->liftProgress() < 1.0); // animated over `fast`
        QTRY_COMPARE(card->liftProgress(), 1.0);
        const auto up = card->look();
        QCOMPARE(up.dy, -2.0);
        QCOMPARE(up.shadow.color.rgba(), LM::glow(0.12)[0].color.rgba());
        QCOMPARE(up.shadow.offset, QPointF(0, 10));
        QCOMPARE(up.shadow.blurRadius, 30.0);
        QCOMPARE(up.border, withOpacity(scope.theme().scheme.outlineVariant, 0.8));
        hoverOut(card);
        QTRY_COMPARE(card->liftProgress(), 0.0);
        // The card is shown and given a geometry first so the click at (20, 20) lands inside it
        // and counts one tap.
        scope.resize(300, 200);
        card->setGeometry(10, 10, 200, 80);
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        QTest::mouseClick(card, Qt::LeftButton, {}, QPoint(20, 20));
        QCOMPARE(taps, 1);
    }

    // A card built selected keeps its primary 1.5 px border through hover, while the lift and glow
    // still apply.
    void selectedCardKeepsItsPrimaryBorder()
    {
        ThemeScope scope;
        auto* card = new AppCard(new QLabel(QStringLiteral("ubiquitous")), QMargins(16, 16, 16, 16), [] {}, true,
                                 &scope);
        const QColor primary = scope.theme().scheme.primary;
        QCOMPARE(card->look().border, primary);
        QCOMPARE(card->look().borderWidth, 1.5);
        hoverIn(card);
        QTRY_COMPARE(card->liftProgress(), 1.0);
        QCOMPARE(card->look().border, primary);
        QCOMPARE(card->look().borderWidth, 1.5);
        QCOMPARE(card->look().dy, -2.0);
        QCOMPARE(card->look().shadow.color.rgba(), LM::glow(0.12)[0].color.rgba());
    }

    // setSelected animates the border width from 1.0 to 1.5 and back. Once deselected, the border
    // returns to outlineVariant at 0.4 opacity.
    void selectingACardAnimatesItsBorder()
    {
        ThemeScope scope;
        auto* card = new AppCard(new QLabel(QStringLiteral("candid")), QMargins(16, 16, 16, 16), [] {}, false, &scope);
        const QColor primary = scope.theme().scheme.primary;
        card->setSelected(true);
        QVERIFY(card->selected());
        // On its way over `fast`: neither the resting border nor the primary one yet.
        QVERIFY(card->look().border != primary);
        QVERIFY(card->look().borderWidth < 1.5);
        // The width reaches 1.5 only at the end; the colour may round to primary a frame earlier.
        QTRY_COMPARE(card->look().borderWidth, 1.5);
        QCOMPARE(card->look().border, primary);
        card->setSelected(false);
        QVERIFY(card->look().borderWidth > 1.0);
        QTRY_COMPARE(card->look().borderWidth, 1.0);
        QCOMPARE(card->look().border, withOpacity(scope.theme().scheme.outlineVariant, 0.4));
    }

    void liftedCardIsDrawnTwoPixelsHigher()
    {
        // Reduced motion makes the lift immediate, so a grab right after hoverIn already shows it.
        _access->reduced = true;
        ThemeScope scope;
        scope.resize(300, 200);
        auto* card = new AppCard(new QLabel(QStringLiteral("lift")), QMargins(16, 16, 16, 16), [] {}, false, &scope);
        card->setGeometry(50, 50, 200, 80);
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        // The first row of the white surface down the card's middle column.
        auto surfaceTop = [&] {
            const QImage img = scope.grab().toImage();
            for (int y = 30; y < 80; ++y)
                if (QColor(img.pixel(150, y)) == QColor(Qt::white))
                    return y;
            return -1;
        };
        const int rest = surfaceTop();
        // The card sits at y 50 with a 1 px border, so white starts at 51, and at 49 while lifted.
        QCOMPARE(rest, 51); // inside the 1 px border
        hoverIn(card);
        QCOMPARE(surfaceTop(), rest - 2);
        hoverOut(card);
        QCOMPARE(surfaceTop(), rest);
    }

    // At rest the light and dark themes differ in shadow colour and offset (6 against 8). Both use
    // a blur of 24, outlineVariant at 0.4 for the border, and no vertical shift.
    void cardLook_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::addColumn<uint>("shadow");
        QTest::addColumn<QPointF>("offset");
        QTest::newRow("light rest") << false << 0x14282859u << QPointF(0, 6);
        QTest::newRow("dark rest") << true << 0x33000000u << QPointF(0, 8);
    }
    void cardLook()
    {
        QFETCH(bool, dark);
        QFETCH(uint, shadow);
        QFETCH(QPointF, offset);
        const Theme t = buildTheme(dark ? Brightness::dark : Brightness::light);
        const auto rest = detail::CardLook::of(t, false, false);
        QCOMPARE(rest.shadow.color.rgba(), QRgb(shadow));
        QCOMPARE(rest.shadow.offset, offset);
        QCOMPARE(rest.shadow.blurRadius, 24.0);
        QCOMPARE(rest.border, withOpacity(t.scheme.outlineVariant, 0.4));
        QCOMPARE(rest.dy, 0.0);
    }

    // Under reduced motion, lift and selection take their end values the moment they change, with
    // no wait.
    void cardUnderReducedMotionChangesAtOnce()
    {
        _access->reduced = true;
        ThemeScope scope;
        auto* card = new AppCard(new QLabel(QStringLiteral("x")), QMargins(), [] {}, false, &scope);
        hoverIn(card);
        QCOMPARE(card->liftProgress(), 1.0);
        QCOMPARE(card->look().dy, -2.0);
        hoverOut(card);
        QCOMPARE(card->liftProgress(), 0.0);
        card->setSelected(true);
        QCOMPARE(card->look().borderWidth, 1.5);
    }

    // --- States -----------------------------------------------------------

    void errorViewWithEmptyMessage()
    {
        int retries = 0;
        // The test owns the returned view. An empty message falls back to the "Mất kết nối" title
        // with no message text. The view still offers a filled "Thử lại" button with an icon that
        // runs the retry callback once per click.
        std::unique_ptr<EmptyState> view(errorView(QString(), [&] { ++retries; }));
        QCOMPARE(view->title(), QStringLiteral("Mất kết nối"));
        QCOMPARE(view->message(), QString());
        auto* button = qobject_cast<QPushButton*>(view->action());
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("Thử lại"));
        QCOMPARE(button->property("variant").toString(), QStringLiteral("filled"));
        QVERIFY(!button->icon().isNull());
        view->resize(360, 400);
        view->show();
        QVERIFY(QTest::qWaitForWindowExposed(view.get()));
        QVERIFY(button->isVisible());
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(retries, 1);
    }

    // Without an action, no button is created at all.
    void emptyStateWithoutActionHasNoButton()
    {
        EmptyState view(QIcon(), QStringLiteral("Chưa có từ nào"), QStringLiteral("Thêm từ đầu tiên."));
        QCOMPARE(view.action(), nullptr);
        QVERIFY(view.findChildren<QPushButton*>().isEmpty());
        QCOMPARE(view.message(), QStringLiteral("Thêm từ đầu tiên."));
    }

    // The shimmer animation is created on first paint, loops forever (-1) with a 1200 ms period,
    // and starts running. The QPointer turning null after delete shows the animation is destroyed
    // with its box.
    void skeletonShimmer()
    {
        SkeletonBox box;
        QCOMPARE(box.shimmer(), nullptr); // created when first needed
        box.resize(300, 64);
        box.grab();
        QVERIFY(box.shimmer());
        QCOMPARE(box.shimmer()->duration(), 1200);
        QCOMPARE(box.shimmer()->loopCount(), -1);
        QCOMPARE(box.shimmer()->state(), QAbstractAnimation::Running);
        QPointer<QVariantAnimation> anim = box.shimmer();
        {
            auto* owned = new SkeletonBox;
            owned->grab();
            anim = owned->shimmer();
            delete owned;
        }
        QVERIFY(anim.isNull()); // released with its box
    }

    // Under reduced motion no shimmer is ever created. The middle row, sampled every 10 px from x
    // 20 to 90, is a single colour.
    void skeletonUnderReducedMotionIsFlat()
    {
        _access->reduced = true;
        SkeletonBox box(64, 120, 18);
        const QImage img = box.grab().toImage();
        QCOMPARE(box.shimmer(), nullptr);
        // One colour across the middle row.
        const QRgb mid = img.pixel(60, 32);
        for (int x = 20; x < 100; x += 10)
            QCOMPARE(img.pixel(x, 32), mid);
    }

    // For a width of 100, the gradient line is one width long and slides with v. Its start is (v −
    // 0.5)·100: -50 at 0, 0 at 0.5, and 50 at 1, with the end 100 further on. The line is
    // horizontal.
    void shimmerLine_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("x0");
        QTest::addColumn<double>("x1");
        QTest::newRow("start") << 0.0 << -50.0 << 50.0;
        QTest::newRow("middle") << 0.5 << 0.0 << 100.0;
        QTest::newRow("end") << 1.0 << 50.0 << 150.0;
    }
    void shimmerLine()
    {
        QFETCH(double, v);
        QFETCH(double, x0);
        QFETCH(double, x1);
        const QLineF l = detail::shimmerLine(v, 100);
        QCOMPARE(l.x1(), x0);
        QCOMPARE(l.x2(), x1);
        QCOMPARE(l.y1(), l.y2());
    }

    // SkeletonList(6) makes six boxes, each 64 px tall with radius 18. Each spans the width minus
    // 16 px a side, starts at y 16, and steps 64 + 8 = 72 px down.
    void skeletonListHoldsItsBoxes()
    {
        SkeletonList list(6);
        const auto boxes = list.findChildren<SkeletonBox*>();
        QCOMPARE(boxes.size(), 6);
        list.resize(400, 600);
        list.show();
        QVERIFY(QTest::qWaitForWindowExposed(&list));
        for (auto* b : boxes) {
            QCOMPARE(b->height(), 64);
            QCOMPARE(b->width(), 400 - 32);
            QCOMPARE(b->radius(), 18.0);
        }
        QCOMPARE(boxes[1]->y() - boxes[0]->y(), 64 + 8);
        QCOMPARE(boxes[0]->y(), 16);
    }

    // The loading view spins only while visible, and never under reduced motion.
    void loadingViewSpinsOnlyWithAnimations()
    {
        {
            LoadingView v;
            v.show();
            QVERIFY(v.spinning());
            v.hide();
            QVERIFY(!v.spinning());
        }
        _access->reduced = true;
        LoadingView still;
        still.show();
        QVERIFY(!still.spinning());
    }

    // --- Text components and their announcements ---------------------------

    void announcedRolesAndLabels()
    {
        // The header announces itself as a heading. The gradient text exposes its string as its
        // name with no accessible children, and the ring announces its counts.
        GradientHeader header(QStringLiteral("Sổ từ"), QStringLiteral("128 từ"));
        QCOMPARE(QAccessible::queryAccessibleInterface(&header)->role(), QAccessible::Heading);
        QCOMPARE(header.title(), QStringLiteral("Sổ từ"));

        GradientText text(QStringLiteral("Lumo"), &TextTheme::titleLarge);
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&text);
        QCOMPARE(a->text(QAccessible::Name), QStringLiteral("Lumo"));
        QCOMPARE(a->childCount(), 0);

        StreakRing ring(2, 8, 5);
        QCOMPARE(QAccessible::queryAccessibleInterface(&ring)->text(QAccessible::Name),
                 QStringLiteral("Tiến độ hôm nay 2 trên 8 thẻ, chuỗi 5 ngày"));
    }

    void gradientTextIsFilledWithTheBrandGradient()
    {
        // With reduced motion on, every fully opaque pixel that differs from the window colour
        // must be greener than it is red. Wide "MMMM" glyphs give well over 20 such pixels.
        _access->reduced = true;
        ThemeScope scope;
        auto* text = new GradientText(QStringLiteral("MMMM"), &TextTheme::displaySmall, Qt::AlignLeft, &scope);
        text->resize(text->sizeHint());
        const QImage img = text->grab().toImage();
        // Some glyph pixels are inked, and none is white or the text colour.
        int inked = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) {
                const QColor c = img.pixelColor(x, y);
                if (c.alpha() == 255 && c != scope.palette().color(QPalette::Window)) {
                    ++inked;
                    QVERIFY(c.green() > c.red()); // teal to cyan, never white
                }
            }
        QVERIFY(inked > 20);
    }

    void headerTextFollowsTheHeroColours()
    {
        ThemeScope scope;
        auto* header = new GradientHeader(QStringLiteral("Ôn tập"), QStringLiteral("12 thẻ"), &scope);
        // The header holds two themed texts: the title in onHero at 26 px and the subtitle in
        // onHeroMuted at 14 px, in the scope's light colours.
        const auto texts = header->findChildren<detail::ThemedText*>();
        QCOMPARE(texts.size(), 2);
        QCOMPARE(texts[0]->color(), LmColors::light().onHero);
        QCOMPARE(texts[1]->color(), LmColors::light().onHeroMuted);
        QCOMPARE(texts[0]->textStyle().font.pixelSize(), 26);
        QCOMPARE(texts[1]->textStyle().font.pixelSize(), 14);
    }
};

QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
