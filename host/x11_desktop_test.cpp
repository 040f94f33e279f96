// The X11 shortcut and area-capture services against a real X server (Xvfb):
// every lock variant grabbed and released, a combination held by another
// client reported as taken, presses from xdotool with NumLock and CapsLock
// on, auto-repeat ignored; the selection overlay's pixel mapping and a drag
// over a frozen picture of the screen.

#include "area_selection.h"
#include "qt_services.h"
#include "x11_shortcuts.h"

#include "support/await.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

using namespace lumo;
using namespace lumo::host;
using namespace Qt::StringLiterals;

namespace {

// Another X client, as another program on the desktop would be.
class OtherClient {
public:
    // Opens its own connection to the display in DISPLAY, so its grabs compete with the service's
    // grabs the way another program's would. It keeps the first keycode for the keysyms 't' and
    // 's', or 0 when the keyboard has none.
    OtherClient() : _c(xcb_connect(nullptr, nullptr))
    {
        _root = xcb_setup_roots_iterator(xcb_get_setup(_c)).data->root;
        auto* syms = xcb_key_symbols_alloc(_c);
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(syms, 't');
        // The keycode list is a malloc'd array, freed once its first entry is taken.
        _t = codes ? codes[0] : 0;
        free(codes);
        codes = xcb_key_symbols_get_keycode(syms, 's');
        _s = codes ? codes[0] : 0;
        free(codes);
        xcb_key_symbols_free(syms);
    }
    ~OtherClient() { xcb_disconnect(_c); }
    // Only 't' and 's' are looked up; any other character gives the 's' code.
    uint8_t keycode(char key) const { return key == 't' ? _t : _s; }
    xcb_window_t root() const { return _root; }

    // The lock keys' state, as the server keeps it.
    uint16_t locks()
    {
        // The pointer is queried only to read the server's modifier state; a failed reply counts
        // as no locks. Only Lock (CapsLock) and Mod2 (NumLock here) are kept.
        auto* r = xcb_query_pointer_reply(_c, xcb_query_pointer(_c, _root), nullptr);
        const uint16_t mask = r ? r->mask : 0;
        free(r);
        return mask & (XCB_MOD_MASK_LOCK | XCB_MOD_MASK_2);
    }

    // True when the server grants the grab of Ctrl+Shift+key with `locks`.
    bool grab(char key, uint16_t locks)
    {
        const uint16_t mods = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | locks;
        // A checked grab with owner_events set. request_check waits for the server's answer, so a
        // combination another client already holds returns false.
        auto cookie = xcb_grab_key_checked(_c, 1, _root, mods, keycode(key), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
        if (xcb_generic_error_t* e = xcb_request_check(_c, cookie)) {
            free(e);
            return false;
        }
        return true;
    }
    void ungrab(char key, uint16_t locks)
    {
        xcb_ungrab_key(_c, keycode(key), _root, XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT | locks);
        // get_input_focus is a round trip: once its reply arrives the server has handled the
        // ungrab, and the key is free for the next grab.
        free(xcb_get_input_focus_reply(_c, xcb_get_input_focus(_c), nullptr));
    }

private:
    xcb_connection_t* _c;
    xcb_window_t _root;
    uint8_t _t = 0, _s = 0;
};

// Runs xdotool on the same display. It fails the test if the tool takes over 5 s or exits
// non-zero; QVERIFY and QCOMPARE return from this helper only.
void xdotool(const QStringList& args)
{
    QProcess p;
    p.start(u"xdotool"_s, args);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

// Parameters, not lambda captures: the coroutine outlives the lambda object.
QCoro::Task<> runCapture(OverlayAreaCapture& capture, QString path, std::optional<std::optional<QByteArray>>& out)
{
    // `out` stays empty until the capture ends. It then holds nullopt after a cancel, or the PNG
    // bytes.
    out = co_await capture.captureArea(path);
}

// The same masks OtherClient::locks reports: Mod2 for NumLock and Lock for CapsLock.
const uint16_t numLock = XCB_MOD_MASK_2;
const uint16_t capsLock = XCB_MOD_MASK_LOCK;

} // namespace

class X11DesktopTest : public QObject {
    Q_OBJECT

    static void setLocks(bool num, bool caps)
    {
        OtherClient other;
        const uint16_t now = other.locks();
        if (bool(now & numLock) != num)
            xdotool({u"key"_s, u"Num_Lock"_s});
        if (bool(now & capsLock) != caps)
            xdotool({u"key"_s, u"Caps_Lock"_s});
    }

private Q_SLOTS:
    // Both locks go off after every test, so lock state set by one test does not carry into the
    // next.
    void cleanup() { setLocks(false, false); }

    void initTestCase()
    {
        // Requires the xcb platform and xdotool, and fails rather than skips without them.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        QVERIFY2(QProcess::execute(u"xdotool"_s, {u"version"_s}) == 0, "xdotool is needed");
    }

    // ---- shortcuts

    void everyLockVariantIsGrabbedAndReleased()
    {
        X11GlobalShortcuts shortcuts;
        // The two-field shortcut stands for Ctrl+Shift+key, as the expected error text in
        // combinationTakenByAnotherProgram shows.
        test::await(shortcuts.registerShortcut({u"id"_s, u'T'}, [] {}));
        OtherClient other;
        // While the shortcut is registered, the other client must be refused each of the four lock
        // variants of Ctrl+Shift+T.
        for (uint16_t locks : {uint16_t(0), capsLock, numLock, uint16_t(numLock | capsLock)})
            QVERIFY2(!other.grab('t', locks), qPrintable(u"variant %1 was not grabbed"_s.arg(locks)));
        test::await(shortcuts.unregisterAll());
        for (uint16_t locks : {uint16_t(0), capsLock, numLock, uint16_t(numLock | capsLock)}) {
            // After unregisterAll each variant can be granted again; each is released at once so
            // later tests find the key free.
            QVERIFY2(other.grab('t', locks), qPrintable(u"variant %1 still held"_s.arg(locks)));
            other.ungrab('t', locks);
        }
    }

    void combinationTakenByAnotherProgram_data()
    {
        QTest::addColumn<uint16_t>("held");
        QTest::newRow("plain") << uint16_t(0);
        // Holding a single variant, even only the NumLock one, must make the whole registration
        // fail.
        QTest::newRow("only the NumLock variant") << numLock;
    }
    void combinationTakenByAnotherProgram()
    {
        QFETCH(uint16_t, held);
        OtherClient other;
        QVERIFY(other.grab('s', held));
        X11GlobalShortcuts shortcuts;
        QString error;
        try {
            // The failure comes out of the awaited task as a std::exception.
            test::await(shortcuts.registerShortcut({u"id"_s, u'S'}, [] {}));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // The message is compared word for word, including the named combination and the X error
        // name.
        QCOMPARE(error, u"Ctrl+Shift+S đã bị chương trình khác chiếm (BadAccess)"_s);
        // What it did get is given back: the other variants are free.
        for (uint16_t locks : {uint16_t(0), capsLock, numLock, uint16_t(numLock | capsLock)}) {
            if (locks == held)
                continue;
            QVERIFY2(other.grab('s', locks), qPrintable(u"variant %1 left grabbed"_s.arg(locks)));
            other.ungrab('s', locks);
        }
        // Releases the variant the other client held from the start.
        other.ungrab('s', held);
        // T is unaffected.
        test::await(shortcuts.registerShortcut({u"id2"_s, u'T'}, [] {}));
    }

    void pressFiresWithLocksOn_data()
    {
        QTest::addColumn<QStringList>("locks");
        QTest::newRow("no lock") << QStringList{};
        QTest::newRow("NumLock on") << QStringList{u"Num_Lock"_s};
        QTest::newRow("CapsLock on") << QStringList{u"Caps_Lock"_s};
        QTest::newRow("both on") << QStringList{u"Num_Lock"_s, u"Caps_Lock"_s};
    }
    void pressFiresWithLocksOn()
    {
        QFETCH(QStringList, locks);
        X11GlobalShortcuts shortcuts;
        // Server events reach handleEvent through this native event filter.
        QCoreApplication::instance()->installNativeEventFilter(&shortcuts);
        int t = 0, s = 0;
        test::await(shortcuts.registerShortcut({u"t"_s, u'T'}, [&t] { ++t; }));
        test::await(shortcuts.registerShortcut({u"s"_s, u'S'}, [&s] { ++s; }));
        // The locks are turned on after registering; the grabs cover every lock variant, so the
        // press still has to match.
        setLocks(locks.contains(u"Num_Lock"_s), locks.contains(u"Caps_Lock"_s));
        OtherClient other;
        uint16_t expected = 0;
        if (locks.contains(u"Num_Lock"_s))
            expected |= numLock;
        if (locks.contains(u"Caps_Lock"_s))
            expected |= capsLock;
        // Checks that the server really reached the wanted lock state before any key is pressed.
        QCOMPARE(other.locks(), expected);
        xdotool({u"key"_s, u"ctrl+shift+t"_s});
        // QTRY_COMPARE keeps polling, because the handler runs from a zero timer rather than
        // inside the event filter.
        QTRY_COMPARE(t, 1);
        xdotool({u"key"_s, u"ctrl+t"_s}); // not the combination
        xdotool({u"key"_s, u"ctrl+shift+s"_s});
        QTRY_COMPARE(s, 1);
        // t stays 1: Ctrl+T lacks Shift, and the S press fired only its own handler.
        QCOMPARE(t, 1);
    }

    void heldKeyFiresOnce()
    {
        // The server's repeat, fed as it arrives: presses without releases
        // (detectable auto-repeat), or release and press pairs sharing one
        // time stamp (the classic form).
        X11GlobalShortcuts shortcuts;
        int t = 0;
        // Events go straight to handleEvent with no server involved. Trace: the press at 100
        // fires. The presses at 130 and 160 come while down is set, so they are repeats; at 160
        // the extra NumLock bit is masked away. The release at 200 clears down, and the press at
        // 300 fires a second time. The press at 330 shares its time stamp with the release before
        // it, so it is a repeat, and t ends at 2.
        test::await(shortcuts.registerShortcut({u"t"_s, u'T'}, [&t] { ++t; }));
        OtherClient other;
        const xcb_window_t root = other.root();
        // Builds a key event addressed to the root window; handleEvent returns whether it took the
        // event.
        auto send = [&](uint8_t type, uint32_t time, uint16_t state) {
            xcb_key_press_event_t ev{};
            ev.response_type = type;
            ev.detail = other.keycode('t');
            ev.time = time;
            ev.root = root;
            ev.event = root;
            ev.state = state;
            return shortcuts.handleEvent(&ev);
        };
        const uint16_t cs = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_SHIFT;
        QVERIFY(send(XCB_KEY_PRESS, 100, cs));
        QVERIFY(send(XCB_KEY_PRESS, 130, cs));
        QVERIFY(send(XCB_KEY_PRESS, 160, cs | numLock));
        QVERIFY(send(XCB_KEY_RELEASE, 200, cs));
        QTRY_COMPARE(t, 1);
        QVERIFY(send(XCB_KEY_PRESS, 300, cs)); // a new press
        QVERIFY(send(XCB_KEY_RELEASE, 330, cs));
        QVERIFY(send(XCB_KEY_PRESS, 330, cs)); // classic repeat
        QVERIFY(send(XCB_KEY_RELEASE, 360, cs));
        QTRY_COMPARE(t, 2);
        // Ctrl alone does not equal the grab's Ctrl|Shift, so the event is not taken and nothing
        // fires.
        QVERIFY(!send(XCB_KEY_PRESS, 400, XCB_MOD_MASK_CONTROL)); // Ctrl+T is not ours
        // Leaves time for any zero timer a wrong match would have posted.
        QTest::qWait(50);
        QCOMPARE(t, 2);
    }

    // ---- tray

    // Neither a StatusNotifierItem host nor an X11 tray runs here.
    void noTrayHostIsReported()
    {
        host::SystemTray tray;
        QString error;
        try {
            test::await(tray.setIcon(u":/assets/tray_icon.png"_s));
        } catch (const std::exception& e) {
            error = QString::fromUtf8(e.what());
        }
        // Only the start of the message is checked.
        QVERIFY2(error.startsWith(u"không có khay hệ thống"_s), qPrintable(error));
    }

    // ---- area capture

    void selectionToPixels_data()
    {
        QTest::addColumn<QRectF>("selection");
        QTest::addColumn<QRect>("screen");
        QTest::addColumn<QSize>("picture");
        QTest::addColumn<QRect>("pixels");
        // Each row maps a selection in desktop coordinates to pixels of that screen's picture. The
        // screen origin is subtracted, the result is scaled by picture size over screen size,
        // normalised and clipped to the picture. Scale 1.5: 1920/1280 = 1.5, so (10,20,100,50)
        // becomes (15,30,150,75).
        QTest::newRow("scale 1") << QRectF(10, 20, 100, 50) << QRect(0, 0, 1280, 800) << QSize(1280, 800)
                                 << QRect(10, 20, 100, 50);
        QTest::newRow("scale 1.5") << QRectF(10, 20, 100, 50) << QRect(0, 0, 1280, 720) << QSize(1920, 1080)
                                   << QRect(15, 30, 150, 75);
        // 10.5 × 2 = 21, so a fractional logical edge lands on a whole pixel.
        QTest::newRow("scale 2") << QRectF(10.5, 20, 100, 50) << QRect(0, 0, 1280, 800) << QSize(2560, 1600)
                                 << QRect(21, 40, 200, 100);
        // A drag from bottom-right to top-left is normalised to the same rectangle as the forward
        // drag.
        QTest::newRow("dragged up-left") << QRectF(QPointF(110, 70), QPointF(10, 20)) << QRect(0, 0, 1280, 800)
                                         << QSize(1280, 800) << QRect(10, 20, 100, 50);
        // -1900 − (-1920) = 20: the position is taken relative to the screen, not the desktop.
        QTest::newRow("screen at a negative offset")
            << QRectF(-1900, 100, 200, 100) << QRect(-1920, 0, 1920, 1080) << QSize(1920, 1080)
            << QRect(20, 100, 200, 100);
        // (-950 + 960) × 2 = 20 and (-500 + 540) × 2 = 80, with the size doubled to 200×100.
        QTest::newRow("negative offset at scale 2")
            << QRectF(-950, -500, 100, 50) << QRect(-960, -540, 960, 540) << QSize(1920, 1080)
            << QRect(20, 80, 200, 100);
        // (1380 − 1280) × 1.5 = 150 and 10 × 1.5 = 15.
        QTest::newRow("second screen to the right at 1.5")
            << QRectF(1380, 10, 100, 100) << QRect(1280, 0, 1280, 720) << QSize(1920, 1080)
            << QRect(150, 15, 150, 150);
        // 1200 + 200 runs past 1280, leaving width 80; 700 + 200 runs past 800, leaving height
        // 100.
        QTest::newRow("clipped at the edge") << QRectF(1200, 700, 200, 200) << QRect(0, 0, 1280, 800)
                                             << QSize(1280, 800) << QRect(1200, 700, 80, 100);
        // Entirely outside the screen, the result is empty.
        QTest::newRow("off the screen") << QRectF(2000, 0, 10, 10) << QRect(0, 0, 1280, 800) << QSize(1280, 800)
                                        << QRect();
    }
    void selectionToPixels()
    {
        QFETCH(QRectF, selection);
        QFETCH(QRect, screen);
        QFETCH(QSize, picture);
        QFETCH(QRect, pixels);
        const QRect got = host::selectionToPixels(selection, screen, picture);
        // For off-screen rows any empty rectangle passes, not only QRect().
        if (pixels.isEmpty())
            QVERIFY(got.isEmpty());
        else
            QCOMPARE(got, pixels);
    }

    void dragOverTheFrozenScreen()
    {
        // A window of a known colour where the drag goes.
        QWidget target(nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        // Auto-fill with this palette paints the widget a solid (200,30,40), the colour the
        // captured pixel is checked against below.
        target.setAutoFillBackground(true);
        QPalette pal;
        pal.setColor(QPalette::Window, QColor(200, 30, 40));
        target.setPalette(pal);
        // Placed at 300,200 and 240×120 in size, so the drag from (320,210) to (420,260) lies
        // inside it when the first overlay sits at the screen origin.
        target.setGeometry(300, 200, 240, 120);
        target.show();
        QVERIFY(QTest::qWaitForWindowExposed(&target));
        // The extra wait lets the window be painted before the screen is photographed.
        QTest::qWait(200);

        OverlayAreaCapture capture;
        const QString path = QDir::temp().filePath(u"lm_capture_test_drag.png"_s);
        // Removes any earlier file, so the size check below reads this run's output.
        QFile::remove(path);
        std::optional<std::optional<QByteArray>> bytes;
        // `running` keeps the task alive while the capture waits for the drag.
        auto running = runCapture(capture, path, bytes);
        // One overlay is expected for each screen.
        QTRY_COMPARE(capture.overlays().size(), QGuiApplication::screens().size());
        SelectionOverlay* overlay = capture.overlays().first();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // Hiding the window now shows that the result comes from the picture taken when the
        // overlays opened, not from a fresh grab.
        target.hide(); // frozen: the picture still shows it
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(320, 210));
        QTest::mouseMove(overlay, QPoint(420, 260));
        // While dragging, the selection is kept in the overlay's logical coordinates.
        QCOMPARE(overlay->selection(), std::optional(QRectF(QPointF(320, 210), QPointF(420, 260))));
        overlay->grab().save(QDir::temp().filePath(u"lm_overlay_mid_drag.png"_s)); // for a look
        QTest::mouseRelease(overlay, Qt::LeftButton, {}, QPoint(420, 260));
        QTRY_VERIFY(bytes.has_value());
        QVERIFY(bytes->has_value());
        QImage image;
        QVERIFY(image.loadFromData(**bytes, "PNG"));
        const qreal dpr = QGuiApplication::primaryScreen()->devicePixelRatio();
        // The 100×50 logical selection becomes 100×50 times the device pixel ratio in pixels, and
        // its centre must be the target's colour.
        QCOMPARE(image.size(), QSize(100, 50) * dpr);
        QCOMPARE(image.pixelColor(image.width() / 2, image.height() / 2), QColor(200, 30, 40));
        // The file written to `path` matches the returned bytes in size.
        QCOMPARE(QFile(path).size(), (*bytes)->size());
        // The overlays close once the capture has ended.
        QTRY_VERIFY(capture.overlays().isEmpty());
        QFile::remove(path);
    }

    void cancelled_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("Esc") << u"esc"_s;
        QTest::newRow("right button") << u"right"_s;
    }
    void cancelled()
    {
        QFETCH(QString, how);
        OverlayAreaCapture capture;
        const QString path = QDir::temp().filePath(u"lm_capture_test_cancel.png"_s);
        std::optional<std::optional<QByteArray>> bytes;
        auto running = runCapture(capture, path, bytes);
        QTRY_VERIFY(!capture.overlays().isEmpty());
        SelectionOverlay* overlay = capture.overlays().first();
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // A drag is started and then cancelled, either with Esc or with a right click.
        QTest::mousePress(overlay, Qt::LeftButton, {}, QPoint(10, 10));
        QTest::mouseMove(overlay, QPoint(60, 60));
        if (how == u"esc"_s)
            QTest::keyClick(overlay, Qt::Key_Escape);
        else
            QTest::mouseClick(overlay, Qt::RightButton, {}, QPoint(60, 60));
        QTRY_VERIFY(bytes.has_value());
        // A cancel ends the task with an empty inner optional and writes no file.
        QVERIFY(!bytes->has_value());
        QVERIFY(!QFile::exists(path));
        QTRY_VERIFY(capture.overlays().isEmpty());
    }
};

QTEST_MAIN(X11DesktopTest)
#include "x11_desktop_test.moc"
