// The real Lumo window against the real lumo-server and a board played by
// lumo-device: a new user saves an engine and an own key (shown masked from
// then on), fills the profile, pairs the board by the code it reads out, sees
// it greet them, removes it, and signs out.
//
// The slots form one story and run in order. With LUMO_SETTINGS_SCREENSHOTS
// set to a folder, the settings page is also saved there at 500 and 1000 px,
// light and dark.

#include "api.h"
#include "main.h"
#include "platform/services/registry.h"
#include "screens/settings_screen.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/finders.h"
#include "theme.h"
#include "toolkit/navigation.h"
#include "toolkit/segmented_switch.h"
#include "widgets_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

using lumo::test::visibleChildren;
using lumo::test::field;
using lumo::test::pushButton;
using lumo::test::fieldWithHint;

// Drives the whole Lumo window built by lumo::main through one story, against a lumo-server
// process it starts itself and a lumo-device process playing the board. initTestCase starts the
// server on a free port, reads the port from its log, points the app at it and waits until the
// shell has booted. Each later slot continues from the window the previous one left: sign-up,
// settings, profile, pairing, optional screenshots, board removal and sign-out. The helpers find
// visible controls by their text and type through key events, and the slots cross-check the screen
// against the api and the device's own output.
bool showsText(const QWidget* root, const QString& text)
{
    for (auto* t : visibleChildren<detail::ThemedText>(root))
        if (t->text() == text)
            return true;
    for (QLabel* l : visibleChildren<QLabel>(root))
        if (l->text() == text)
            return true;
    return false;
}

// Every text a person could read in the window, field contents included.
QString everythingShown(const QWidget* root)
{
    // Unlike showsText, this searches every child, visible or not, and adds field contents and
    // placeholders, so a check against it covers all text the window holds.
    QStringList out;
    for (auto* t : root->findChildren<detail::ThemedText*>())
        out << t->text();
    for (QLabel* l : root->findChildren<QLabel*>())
        out << l->text();
    for (QLineEdit* f : root->findChildren<QLineEdit*>())
        out << f->text() << f->placeholderText();
    for (QComboBox* c : root->findChildren<QComboBox*>())
        out << c->currentText();
    return out.join(u'\n');
}

// Returns the first segment with this text in any visible segmented switch, or nullptr.
QAbstractButton* segment(const QWidget* root, const QString& text)
{
    for (SegmentedSwitch* s : visibleChildren<SegmentedSwitch>(root))
        for (int i = 0; i < s->count(); ++i)
            if (s->segment(i)->text() == text)
                return s->segment(i);
    return nullptr;
}

// Only destinations that are themselves visible count, so a hidden entry with the same label is
// skipped.
QAbstractButton* destination(const QWidget* root, const QString& label)
{
    for (NavigationDestinations* nav : visibleChildren<NavigationDestinations>(root))
        for (int i = 0; i < nav->count(); ++i)
            if (nav->destination(i)->isVisible() && nav->destination(i)->text() == label)
                return nav->destination(i);
    return nullptr;
}

void typeInto(QLineEdit* f, const QString& text)
{
    QVERIFY(f);
    // Ctrl+A then Backspace clears the field, so each call replaces its text rather than
    // appending.
    QTest::mouseClick(f, Qt::LeftButton);
    QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Backspace);
    // Qt Test types ASCII only; other letters arrive as the keyboard layout would send them.
    for (QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(f, c.toLatin1());
            continue;
        }
        // Key code 0 with the character as the event text lets the field insert it as typed text.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(f, &press);
        QApplication::sendEvent(f, &release);
    }
}

void choose(QComboBox* box, const QString& text)
{
    QVERIFY(box);
    // The row index is found first and reached with Home then one Down per row, so the choice goes
    // through the keyboard; the final compare checks that it landed there.
    const int target = box->findText(text);
    QVERIFY2(target >= 0, qPrintable(text));
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Home);
    for (int i = 0; i < target; ++i)
        QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(box->currentText(), text);
}

} // namespace

// One window, one server process and one temporary data folder are shared by all slots.
class SettingsEndToEndTest : public QObject {
    Q_OBJECT

    static QProcessEnvironment serverEnvironment()
    {
        // The server inherits this process's environment with two password-hash variables set and
        // LUMO_SECRET_KEY removed, so a key from the caller's environment never reaches it.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
        env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
        env.remove(u"LUMO_SECRET_KEY"_s);
        return env;
    }

    // Holds the server's data and the board's state and WAV files, all removed with the test
    // object.
    QTemporaryDir _data;
    QProcess _server;
    // Filled by the stderr handler; the listening port and the failure output are read from it.
    QByteArray _serverLog;
    QString _baseUrl;
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    std::unique_ptr<QWidget> _window;

    // Only its first three and last four characters may ever appear, as "dk-…wxyz".
    const QString _key = u"dk-e2e-7a1c9f3355b0wxyz"_s;
    const QString _name = u"Trần Thu Hoa"_s;
    const QString _boardName = u"Loa phòng học"_s;

    // Each accessor returns nullptr when the one before it does, so they can be polled before the
    // app exists.
    LumoApp* app() const { return _window ? _window->findChild<LumoApp*>() : nullptr; }
    RootShell* shell() const { return app() ? app()->shell() : nullptr; }
    SettingsScreen* settings() const { return shell() ? qobject_cast<SettingsScreen*>(shell()->sectionView(8)) : nullptr; }

    // Runs lumo-device to its end (or kills it after `ms`); its output lines.
    struct Run {
        // Stays -1 when the process did not start or did not finish within 30 s and was killed.
        int exitCode = -1;
        QStringList lines;
    };
    QStringList deviceArgs() const
    {
        // Every device run uses the same server and the same state file, so a later --status sees
        // what pairing stored there.
        return {u"--server"_s, _baseUrl, u"--state"_s, _data.filePath(u"board.json"_s)};
    }
    Run runDevice(const QStringList& extra)
    {
        QProcess p;
        p.start(QStringLiteral(LUMO_DEVICE_BINARY), deviceArgs() + extra);
        Run r;
        if (!p.waitForStarted(10000) || !p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitCode();
        // Only standard output is split into lines, with empty lines dropped.
        r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        return r;
    }

    void scrollTo(QWidget* w)
    {
        // Scrolls the widget into view with an 80 px vertical margin, then processes events so the
        // scroll lands before the next click.
        if (auto* area = qobject_cast<QScrollArea*>(settings()->page()))
            area->ensureWidgetVisible(w, 0, 80);
        QApplication::processEvents();
    }

    void shoot(const QString& dir, const QString& brightness, int width)
    {
        _window->resize(width, 900);
        // Waits for the theme transition to end and 200 ms more; each call saves the top and the
        // bottom of the page, e.g. settings-dark-500.png and settings-dark-500-end.png.
        app()->themeScope()->setBrightness(brightness == u"dark"_s ? Brightness::dark : Brightness::light);
        QTRY_VERIFY(!app()->themeScope()->isTransitioning());
        QTest::qWait(200);
        if (auto* area = qobject_cast<QScrollArea*>(settings()->page()))
            area->verticalScrollBar()->setValue(0);
        QApplication::processEvents();
        QVERIFY(_window->grab().save(QDir(dir).filePath(u"settings-%1-%2.png"_s.arg(brightness).arg(width))));
        // The lower half: shortcuts, the paired board and the sign-out button.
        if (auto* area = qobject_cast<QScrollArea*>(settings()->page()))
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
        QApplication::processEvents();
        QVERIFY(_window->grab().save(QDir(dir).filePath(u"settings-%1-%2-end.png"_s.arg(brightness).arg(width))));
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        _server.setProcessEnvironment(serverEnvironment());
        // PR_SET_PDEATHSIG makes the kernel send SIGTERM to the server when its parent dies, so an
        // aborted run leaves no server behind.
        _server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&_server, &QProcess::readyReadStandardError, this,
                [this] { _serverLog += _server.readAllStandardError(); });
        // Port 0 lets the system choose a free port; the real one is read from the "listening on"
        // line in the log.
        _server.start(QStringLiteral(LUMO_SERVER_BINARY),
                      {u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, _data.path(), u"--threads"_s, u"2"_s});
        QVERIFY2(_server.waitForStarted(10000), qPrintable(_server.errorString()));
        const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s);
        QRegularExpressionMatch m;
        QDeadlineTimer deadline(30000);
        // Polls the log every 50 ms for up to 30 s, stopping early if the server exits.
        while (!(m = listening.match(QString::fromUtf8(_serverLog))).hasMatch() && !deadline.hasExpired() &&
               _server.state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(m.hasMatch(), _serverLog.constData());
        _baseUrl = u"http://127.0.0.1:%1/v1"_s.arg(m.captured(1));

        // Set before lumo::main runs; the registry is then cleared so only the in-memory
        // credential and preference stores are provided.
        qputenv("LUMO_API_BASE_URL", _baseUrl.toUtf8());
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(_store, u"secure credential store"_s);
        platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                               u"key-value preferences"_s);

        _window = std::make_unique<QWidget>();
        _window->resize(1000, 900);
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        // lumo::main builds the app inside _window; once its result arrives, the slot still waits
        // for the shell to finish booting.
        test::await(lumo::main(_window.get()));
        _window->activateWindow();
        QTRY_VERIFY(shell() && !shell()->isBooting());
    }

    void cleanupTestCase()
    {
        _window.reset();
        _server.terminate();
        if (!_server.waitForFinished(10000))
            _server.kill();
    }

    void cleanup()
    {
        // After a failing slot, the last 4000 bytes of the server's stderr are printed.
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << QString::fromUtf8(_serverLog.right(4000));
    }

    void aNewUserOpensTheSettings()
    {
        QTRY_VERIFY(field(_window.get(), u"Email"_s));
        // The "Đăng ký" segment switches the form to sign-up before the fields are filled.
        QTest::mouseClick(segment(_window.get(), u"Đăng ký"_s), Qt::LeftButton);
        typeInto(field(_window.get(), u"Email"_s), u"hoa.settings@example.com"_s);
        typeInto(field(_window.get(), u"Mật khẩu"_s), u"mat-khau-1"_s);
        QTest::mouseClick(pushButton(_window.get(), u"Tạo tài khoản"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(shell()->isLoggedIn() && destination(_window.get(), u"Cài đặt"_s), 15000);
        QTest::mouseClick(destination(_window.get(), u"Cài đặt"_s), Qt::LeftButton);
        QTRY_VERIFY(settings() && settings()->isVisible());
        // The page being visible is not enough; the stored settings must also arrive from the
        // server.
        QTRY_VERIFY_WITH_TIMEOUT(settings()->settings().has_value(), 15000);
        QVERIFY(showsText(_window.get(), u"Cài đặt"_s));
        QCOMPARE(settings()->keyField()->placeholderText(), u"Dán API key riêng…"_s);
    }

    void anEngineAndAnOwnKeyAreSavedAndTheKeyShownMasked()
    {
        QWidget* w = _window.get();
        auto boxes = visibleChildren<QComboBox>(w);
        QComboBox* engine = nullptr;
        QComboBox* provider = nullptr;
        // The two boxes are told apart by an entry only each one holds, not by their position.
        for (QComboBox* b : boxes) {
            if (b->findText(u"⚡ Tự động (khuyến nghị)"_s) >= 0)
                engine = b;
            if (b->findText(u"— Không dùng key riêng —"_s) >= 0)
                provider = b;
        }
        scrollTo(engine);
        choose(engine, u"DeepL"_s);
        choose(provider, u"DeepL"_s);
        QLineEdit* key = fieldWithHint(w, u"Dán API key riêng…"_s);
        typeInto(key, _key);
        QTest::mouseClick(pushButton(w, u"Lưu cài đặt"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(showsText(w, u"✓ Đã lưu cài đặt engine."_s), 15000);
        // After saving, the field is emptied and its placeholder shows the masked key instead.
        QTRY_COMPARE_WITH_TIMEOUT(key->placeholderText(), u"Đang dùng key dk-…wxyz"_s, 15000);
        QVERIFY(key->text().isEmpty());
        // The 12 characters from index 4 lie strictly between the visible "dk-" and the last four,
        // so finding them anywhere means more of the key is shown than the mask.
        QVERIFY2(!everythingShown(w).contains(_key.mid(4, 12)), "the key is shown in full");
        QCOMPARE(engine->currentText(), u"DeepL"_s);
        QCOMPARE(provider->currentText(), u"DeepL"_s);

        // What the server now reports to any client.
        const QJsonObject stored = test::await(api().getSettings()).value(u"settings"_s).toObject();
        // Read back through the api in the same session, the engine comes back in lower case and
        // the key in the same masked form.
        QCOMPARE(stored.value(u"preferredEngine"_s).toString(), u"deepl"_s);
        QCOMPARE(stored.value(u"byoKey"_s).toString(), u"dk-…wxyz"_s);
    }

    void theProfileIsSaved()
    {
        QWidget* w = _window.get();
        QLineEdit* name = field(w, u"Họ và tên"_s);
        scrollTo(name);
        typeInto(name, _name);
        typeInto(field(w, u"Tuổi (vd 5) — gia sư dạy phù hợp lứa tuổi"_s), u"9"_s);
        typeInto(field(w, u"Tên phụ huynh"_s), u"Trần Minh"_s);
        QTest::mouseClick(pushButton(w, u"Lưu hồ sơ"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(showsText(w, u"✓ Đã lưu"_s), 15000);
        const QJsonObject profile = test::await(api().getProfile());
        QCOMPARE(profile.value(u"fullName"_s).toString(), _name);
        QCOMPARE(profile.value(u"age"_s).toInt(), 9);
        // This one saved word is what the board later reports as due: "Hôm nay cần ôn: 1 từ".
        test::await(api().saveVocab({{u"term"_s, u"library"_s}, {u"sourceType"_s, u"manual"_s}}));
    }

    void aBoardIsPairedByTheCodeItReadsOutAndGreetsTheLearner()
    {
        QWidget* w = _window.get();
        QProcess board;
        // Same parent-death signal as the server, so the board process ends with the test.
        board.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        board.start(QStringLiteral(LUMO_DEVICE_BINARY),
                    deviceArgs() + QStringList{u"--name"_s, _boardName, u"--wav"_s, _data.filePath(u"code.wav"_s),
                                               u"--timeout"_s, u"60"_s});
        QVERIFY(board.waitForStarted(10000));
        QString out;
        // MultilineOption lets ^ and $ match a single line of six digits anywhere in the collected
        // output.
        const QRegularExpression codeLine(u"^code: (\\d{6})$"_s, QRegularExpression::MultilineOption);
        QRegularExpressionMatch m;
        QDeadlineTimer deadline(20000);
        // Output is gathered in 100 ms waits with events processed in between, so the window keeps
        // running while the board waits.
        while (!(m = codeLine.match(out)).hasMatch() && !deadline.hasExpired() && board.state() == QProcess::Running) {
            board.waitForReadyRead(100);
            out += QString::fromUtf8(board.readAllStandardOutput());
            QApplication::processEvents();
        }
        QVERIFY2(m.hasMatch(), qPrintable(out + QString::fromUtf8(board.readAllStandardError())));
        const QString code = m.captured(1);

        // The code is also spoken, in a WAV file a speaker can play.
        QTRY_VERIFY_WITH_TIMEOUT(out.contains(u"spoken: "_s) ||
                                     (out += QString::fromUtf8(board.readAllStandardOutput())).contains(u"spoken: "_s),
                                 10000);
        // The condition appends any new output before looking again, so a "spoken: " line that
        // arrives late is still seen; the WAV file must then exceed 8000 bytes and start with
        // RIFF.
        QFile wav(_data.filePath(u"code.wav"_s));
        QVERIFY(wav.open(QIODevice::ReadOnly));
        QVERIFY(wav.size() > 8000);
        QCOMPARE(wav.read(4), QByteArray("RIFF"));

        QLineEdit* codeField = fieldWithHint(w, u"Nhập mã 6 số board đọc…"_s);
        scrollTo(codeField);
        typeInto(codeField, code);
        QTest::mouseClick(pushButton(w, u"Liên kết"_s), Qt::LeftButton);
        // Pairing shows a confirmation, then the board's name in the device list, and clears the
        // code field.
        QTRY_VERIFY_WITH_TIMEOUT(showsText(w, u"✓ Đã liên kết! Tắt/bật board — Lumo sẽ chào đúng tên bạn."_s), 15000);
        QTRY_VERIFY_WITH_TIMEOUT(showsText(w, _boardName), 15000);
        QVERIFY(codeField->text().isEmpty());

        // The board then exits on its own with code 0, having greeted the learner by the name
        // saved in the profile slot.
        QVERIFY(board.waitForFinished(20000));
        out += QString::fromUtf8(board.readAllStandardOutput());
        QCOMPARE(board.exitCode(), 0);
        QVERIFY2(out.contains(u"Xin chào, "_s + _name + u"!"_s), qPrintable(out));
        QVERIFY2(out.contains(u"Hôm nay cần ôn: 1 từ"_s), qPrintable(out));

        // Used once: the same code cannot pair again.
        typeInto(codeField, code);
        // The same code entered a second time must be refused.
        QTest::mouseClick(pushButton(w, u"Liên kết"_s), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(showsText(w, u"⚠️ Mã không đúng hoặc đã hết hạn."_s), 15000);
    }

    // Runs before removal, so the lower screenshots include the paired board; without
    // LUMO_SETTINGS_SCREENSHOTS it is skipped. It ends at light and 1000 px, the state the later
    // slots start from.
    void screenshotsOfThePage()
    {
        const QString dir = qEnvironmentVariable("LUMO_SETTINGS_SCREENSHOTS");
        if (dir.isEmpty())
            QSKIP("LUMO_SETTINGS_SCREENSHOTS is not set");
        QDir().mkpath(dir);
        for (const QString& b : {u"light"_s, u"dark"_s})
            for (int width : {500, 1000})
                shoot(dir, b, width);
        app()->themeScope()->setBrightness(Brightness::light);
        _window->resize(1000, 900);
    }

    void theBoardIsRemoved()
    {
        QWidget* w = _window.get();
        QTRY_COMPARE(settings()->deviceRows().size(), 1);
        QTRY_VERIFY(pushButton(settings()->deviceRows().first(), u"Gỡ"_s));
        QPushButton* remove = pushButton(settings()->deviceRows().first(), u"Gỡ"_s);
        scrollTo(remove);
        QTest::mouseClick(remove, Qt::LeftButton);
        QTRY_COMPARE_WITH_TIMEOUT(settings()->deviceRows().size(), 0, 15000);
        QVERIFY(!showsText(w, _boardName));
        // After removal, the board's own status run exits with code 3 and prints "Chưa liên kết.".
        const Run status = runDevice({u"--status"_s});
        QCOMPARE(status.exitCode, 3);
        QVERIFY(status.lines.contains(u"Chưa liên kết."_s));
    }

    void signingOutShowsTheLoginView()
    {
        // The QPointer turns null once the settings page is destroyed, which signing out must
        // cause.
        QPointer<SettingsScreen> page = settings();
        QPushButton* out = pushButton(_window.get(), u"Đăng xuất"_s);
        QVERIFY(out);
        scrollTo(out);
        QTest::mouseClick(out, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(field(_window.get(), u"Email"_s), 15000);
        QTRY_VERIFY(!page);
        // The token must also be gone from the credential store.
        QVERIFY(!_store->items.contains(u"lm_token"_s));
        QVERIFY(!shell()->isLoggedIn());
    }
};

QTEST_MAIN(SettingsEndToEndTest)
#include "e2e_settings_test.moc"
