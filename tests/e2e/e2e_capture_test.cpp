// Desktop capture as a user meets it, under Xvfb with the real host services
// and the real lumo-server: Lumo closed to the tray, text copied in another
// program, Ctrl+Shift+T pressed there (NumLock on), the popup with the
// server's translation above the page, the word saved and found by the
// server; then Ctrl+Shift+S with a drag over a window of English text, read
// by the server's OCR; last the tray's quit ends the program.
//
// The slots form one story and run in order.

#include "api.h"
#include "main.h"
#include "main_window.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io.h"
#include "platform/services/registry.h"
#include "platform/services/tray.h"
#include "support/await.h"
#include "support/fake_services.h"

#include <QApplication>
#include <QClipboard>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonObject>
#include <QLabel>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <signal.h>
#include <sys/prctl.h>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Runs Lumo end to end on an X11 display. initTestCase starts the helper portal as tray host, then
// starts the server with cheap password-hash settings and reads its port from stderr. It then
// points the API at the server, provides in-memory stores, registers an account and runs
// lumo::main on the window. Keys and mouse moves come from xdotool, and a second copy of this
// binary, started with --other-program, plays the other application. shown() exposes the capture
// popup's current result and onTop() exposes the window's stay-on-top flag, and each slot builds
// on the window state the slot before it left. The last slot runs a nested event loop that the
// tray's quit must end with code 0.
void xdotool(const QStringList& args)
{
    QProcess p;
    p.start(u"xdotool"_s, args);
    QVERIFY(p.waitForFinished(5000));
    QCOMPARE(p.exitCode(), 0);
}

// Returns the first visible button whose text matches exactly, or nullptr. Callers use nullptr to
// check that a button is absent.
QPushButton* visibleButton(const QWidget* root, const QString& text)
{
    for (QPushButton* b : root->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// Only visible labels with exactly this text count.
bool showsText(const QWidget* root, const QString& text)
{
    for (QLabel* l : root->findChildren<QLabel*>())
        if (l->isVisible() && l->text() == text)
            return true;
    return false;
}

// The other program: owns the clipboard with `text` and has the focus.
int otherProgram(int argc, char** argv)
{
    // argv[2] is the clipboard text. main only dispatches here when at least three arguments are
    // present.
    QApplication app(argc, argv);
    QWidget w;
    w.setWindowTitle(u"Chương trình khác"_s);
    w.setGeometry(1050, 40, 200, 100); // beside Lumo's window, not over it
    w.show();
    w.activateWindow();
    QApplication::clipboard()->setText(QString::fromUtf8(argv[2]));
    std::printf("ready\n");
    // stdout is a pipe here, so without the flush the parent's waitForReadyRead would not see
    // "ready" until the buffer filled.
    std::fflush(stdout);
    return app.exec();
}

} // namespace

// The fields hold the server's stderr log, the portal and other-program processes, and the window
// every slot shares.
class CaptureEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir _data;
    QProcess _server;
    QByteArray _serverLog;
    QProcess _portal;
    QProcess _other;
    std::unique_ptr<host::MainWindow> _window;

    // Points into the popup's current optional value, or is null while nothing is shown. The
    // pointer is only valid until that value changes.
    const CaptureResult* shown() const
    {
        const auto& v = capturePopup().value();
        return v ? &*v : nullptr;
    }
    bool onTop() const { return _window->windowFlags().testFlag(Qt::WindowStaysOnTopHint); }

    // Replaces any earlier copy of the other program. Returns only once this process sees the new
    // clipboard text and its own window has lost focus, so the shortcut is pressed while the other
    // program is active.
    void startOther(const QString& clipboard)
    {
        _other.kill();
        _other.waitForFinished();
        _other.start(QCoreApplication::applicationFilePath(), {u"--other-program"_s, clipboard});
        QVERIFY(_other.waitForReadyRead(10000));
        QCOMPARE(_other.readLine().trimmed(), QByteArray("ready"));
        QTRY_COMPARE(QApplication::clipboard()->text(), clipboard);
        QTRY_VERIFY(!_window->isActiveWindow());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // xdotool and the X11 window hints below need the xcb platform.
        QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
        // The tray host first: the tray icon looks for it once.
        _portal.start(QStringLiteral(LUMO_STAND_IN_PORTAL), {u"--color-scheme"_s, u"light"_s, u"--tray-host"_s});
        QVERIFY(_portal.waitForReadyRead(10000));

        QVERIFY(_data.isValid());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
        env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
        _server.setProcessEnvironment(env);
        // Runs in the child before exec, so the server gets SIGTERM if this test process dies.
        _server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&_server, &QProcess::readyReadStandardError, this, [this] { _serverLog += _server.readAllStandardError(); });
        // Port 0 lets the system choose a port, and the real port is read back from the log.
        _server.start(QStringLiteral(LUMO_SERVER_BINARY),
                      {u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, _data.path(), u"--threads"_s, u"2"_s});
        QVERIFY(_server.waitForStarted(10000));
        const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s);
        QRegularExpressionMatch m;
        QDeadlineTimer deadline(60000);
        // Polls every 50 ms until the listening line appears, 60 s pass, or the server exits. If
        // the line never appears, the log is shown.
        while (!(m = listening.match(QString::fromUtf8(_serverLog))).hasMatch() && !deadline.hasExpired()
               && _server.state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(m.hasMatch(), _serverLog.constData());
        qputenv("LUMO_API_BASE_URL", u"http://127.0.0.1:%1/v1"_s.arg(m.captured(1)).toUtf8());

        // The host's window and services, as at launch; the session kept in memory.
        _window = std::make_unique<host::MainWindow>();
        // The stores are provided before the bindings are registered and the account is made, so
        // the session lives only in memory.
        platform::registry().provide<platform::CredentialStore>(std::make_shared<test::MemoryCredentialStore>(),
                                                               u"secure credential store"_s);
        platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                               u"key-value preferences"_s);
        registerLibraryBindings();
        test::await(api().registerAccount(u"capture.e2e@example.com"_s, u"mat-khau-1"_s));
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        test::await(lumo::main(_window->content()));
        // Confirms that both shortcuts and the tray were set up before any slot presses keys.
        QCOMPARE(DesktopCapture::diagnostics(), u"Tổ hợp: Ctrl+Shift+T / Ctrl+Shift+S · T: ✓ · S: ✓ · Khay: ✓"_s);
    }

    void cleanupTestCase()
    {
        _other.kill();
        _other.waitForFinished();
        _portal.terminate();
        _portal.waitForFinished();
        _server.terminate();
        _server.waitForFinished(10000);
        // Escape is sent with modifiers cleared, so no simulated key is left held on the display.
        QProcess::execute(u"xdotool"_s, {u"key"_s, u"--clearmodifiers"_s, u"Escape"_s});
    }

    void cleanup()
    {
        // Prints the last 4000 bytes of the server log for a failed slot.
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << QString::fromUtf8(_serverLog.right(4000));
    }

    void closingHidesToTheTray()
    {
        // close() returns false because the window hides to the tray instead of closing.
        QVERIFY(!_window->close());
        QTRY_VERIFY(!_window->isVisible());
    }

    void clipboardWordFromAnotherProgram()
    {
        startOther(u"resilient"_s);
        // NumLock is turned on for the shortcut and off again afterwards, so the shortcut must
        // fire with NumLock active.
        xdotool({u"key"_s, u"Num_Lock"_s});
        xdotool({u"key"_s, u"ctrl+shift+t"_s});
        xdotool({u"key"_s, u"Num_Lock"_s});
        QTRY_VERIFY_WITH_TIMEOUT(shown(), 15000);
        QCOMPARE(shown()->error, std::nullopt);
        QCOMPARE(shown()->text, u"resilient"_s);
        QVERIFY(shown()->isWord);
        // The same word is translated directly through the API, and the popup must show the same
        // translation. A missing IPA counts as an empty string.
        const QJsonObject direct = test::await(api().translate(u"resilient"_s, u"word"_s));
        QCOMPARE(shown()->translation, direct.value(u"translation"_s).toString());
        QCOMPARE(shown()->ipa.value_or(QString()), direct.value(u"ipa"_s).toString());

        // Back from the tray, on top, the popup above the page.
        QTRY_VERIFY(_window->isVisible());
        QVERIFY(onTop());
        auto* popup = _window->findChild<CapturePopupHost*>()->layer();
        QVERIFY(popup && popup->isVisible());
        QVERIFY(showsText(popup, u"Dịch từ clipboard"_s));
        QVERIFY(showsText(popup, u"resilient"_s));
        _window->grab().save(QDir::temp().filePath(u"lumo-e2e-capture-popup.png"_s));

        QPushButton* save = visibleButton(popup, u"Lưu để học"_s);
        QVERIFY(save);
        QTest::mouseClick(save, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(showsText(popup, u"✓ Đã lưu — sẽ nhắc ôn lại!"_s), 10000);
        // The wordbook is read back from the server to confirm that the save reached it.
        const QJsonArray words = test::await(api().vocab());
        bool found = false;
        for (const auto& w : words)
            found = found || w.toObject().value(u"term"_s).toString() == u"resilient"_s;
        QVERIFY2(found, "the saved word is not in the wordbook");

        // Closing the popup clears its value at once, while the stay-on-top flag is dropped later.
        // The window stays shown.
        QTest::mouseClick(popup->findChild<QPushButton*>(u"CapturePopupClose"_s), Qt::LeftButton);
        QVERIFY(!capturePopup().value());
        QTRY_VERIFY(!onTop());
        QVERIFY(_window->isVisible());
    }

    void phraseFromAnotherProgramOffersNoSaving()
    {
        startOther(u"give up"_s);
        xdotool({u"key"_s, u"ctrl+shift+t"_s});
        QTRY_VERIFY_WITH_TIMEOUT(shown() && shown()->text == u"give up"_s, 15000);
        QVERIFY(!shown()->isWord);
        auto* popup = _window->findChild<CapturePopupHost*>()->layer();
        QTRY_VERIFY(popup && popup->isVisible());
        // A phrase (isWord false) gets no save button.
        QVERIFY(!visibleButton(popup, u"Lưu để học"_s));
        QTest::mouseClick(popup->findChild<QPushButton*>(u"CapturePopupClose"_s), Qt::LeftButton);
        QTRY_VERIFY(!onTop());
    }

    void screenAreaReadByTheServer()
    {
        // Bypassing the window manager places the label exactly at its geometry, above other
        // windows.
        QLabel page(u"reading"_s, nullptr, Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        QFont f(u"DejaVu Sans"_s);
        f.setPixelSize(64);
        page.setFont(f);
        page.setAlignment(Qt::AlignCenter);
        page.setStyleSheet(u"background: white; color: black;"_s);
        page.setGeometry(100, 120, 520, 160);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        page.raise();
        // Gives the label time to be painted before the screen is captured.
        QTest::qWait(300);

        xdotool({u"key"_s, u"ctrl+shift+s"_s});
        QWidget* overlay = nullptr;
        // The overlay is found among the top-level widgets by class name, polling until one is
        // visible.
        QTRY_VERIFY((overlay = [] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->inherits("lumo::host::SelectionOverlay") && w->isVisible())
                    return w;
            return static_cast<QWidget*>(nullptr);
        }()));
        QVERIFY(QTest::qWaitForWindowExposed(overlay));
        // The drag goes from (110,130) to (610,270) through a middle point, which stays inside the
        // label spanning (100,120)–(620,280).
        xdotool({u"mousemove"_s, u"110"_s, u"130"_s, u"mousedown"_s, u"1"_s, u"mousemove"_s, u"300"_s, u"200"_s,
                 u"mousemove"_s, u"610"_s, u"270"_s});
        QTest::qWait(100);
        overlay->grab().save(QDir::temp().filePath(u"lumo-e2e-overlay-mid-drag.png"_s));
        xdotool({u"mouseup"_s, u"1"_s});

        QTRY_VERIFY_WITH_TIMEOUT(shown() && shown()->source == u"screen"_s, 30000);
        QCOMPARE(shown()->error, std::nullopt);
        // OCR casing is not compared, only the letters.
        QCOMPARE(shown()->text.toLower(), u"reading"_s);
        QVERIFY(!shown()->translation.isEmpty());
        QVERIFY(onTop());
        _window->grab().save(QDir::temp().filePath(u"lumo-e2e-capture-screen.png"_s));
    }

    void trayQuitEndsTheProgram()
    {
        auto tray = platform::registry().get<platform::Tray>();
        // The zero-delay timer emits the quit choice only once the nested exec below is running.
        QTimer::singleShot(0, tray.get(), [tray] { Q_EMIT tray->menuItemChosen(u"quit"_s); });
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        // If quit never ends the loop, this timer exits with 1 after 5 s, so the comparison fails
        // instead of hanging.
        connect(&stillRunning, &QTimer::timeout, &stillRunning, [] { QCoreApplication::exit(1); });
        stillRunning.start(5000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!_window->isVisible());
    }
};

int main(int argc, char** argv)
{
    // The same binary doubles as the other program when started with --other-program.
    if (argc >= 3 && qstrcmp(argv[1], "--other-program") == 0)
        return otherProgram(argc, argv);
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(true);
    CaptureEndToEndTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "e2e_capture_test.moc"
