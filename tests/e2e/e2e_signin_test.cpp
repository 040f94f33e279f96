// The real Lumo window against the real lumo-server, driven as a person
// would: registration through the form, the shell and its navigation, a
// restart with a stored session, sign-out, refusals, two-factor sign-in, the
// return to the login view when the server ends every session, and a desktop
// without a keyring.
//
// The slots form one story and run in order: each starts where the previous
// one left the window.

#include "api.h"
#include "main.h"
#include "platform/services/registry.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/finders.h"
#include "toolkit/navigation.h"
#include "toolkit/segmented_switch.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QLabel>
#include <QLineEdit>
#include <QMessageAuthenticationCode>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <QtEndian>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

using lumo::test::visibleChildren;
using lumo::test::field;
using lumo::test::pushButton;

// ---- two-factor codes, computed as an authenticator app does

// RFC 4648 base32, upper case, padding optional. Empty on a foreign character.
QByteArray base32Decode(const QString& text)
{
    static const QString alphabet = u"ABCDEFGHIJKLMNOPQRSTUVWXYZ234567"_s;
    QByteArray out;
    quint32 buffer = 0;
    int bits = 0;
    // Only surrounding whitespace is trimmed; a space inside the text is not in the alphabet, so
    // it makes the result empty.
    for (QChar c : text.trimmed()) {
        // Padding ends decoding; anything after the first '=' is ignored.
        if (c == u'=')
            break;
        // Upper-casing first lets a lower-case secret decode the same as its upper-case form.
        const qsizetype v = alphabet.indexOf(c.toUpper());
        if (v < 0)
            return {};
        // Each character adds five bits. At most 12 bits are ever pending, because a byte is taken
        // out as soon as eight are held, so the shifted-out high bits never matter.
        buffer = (buffer << 5) | quint32(v);
        bits += 5;
        if (bits >= 8) {
            // Worked example for "ME": M is 12 and E is 4, so the buffer is 12<<5|4 = 388 with 10
            // bits. The top eight bits, 388>>2, give the byte 97, and two bits stay pending.
            out.append(char((buffer >> (bits - 8)) & 0xFF));
            bits -= 8;
        }
    }
    // Bits that never fill a whole byte are dropped. Sixteen characters give 80 bits, which is
    // exactly 10 bytes.
    return out;
}

// RFC 6238: HMAC-SHA1 over the 30-second step, dynamic truncation, six digits.
QString totp(const QByteArray& secret, qint64 step)
{
    // The step is hashed as an 8-byte big-endian counter.
    QByteArray counter(8, '\0');
    qToBigEndian(quint64(step), counter.data());
    const QByteArray mac = QMessageAuthenticationCode::hash(counter, secret, QCryptographicHash::Sha1);
    // The low nibble of the last byte picks an offset from 0 to 15. The SHA-1 MAC is 20 bytes, so
    // offset+3 stays inside it.
    const int offset = mac.at(mac.size() - 1) & 0x0F;
    // The top bit is masked off, so the value is read as a non-negative 31-bit number.
    const quint32 binary = (quint32(uchar(mac[offset]) & 0x7F) << 24) | (quint32(uchar(mac[offset + 1])) << 16) |
                           (quint32(uchar(mac[offset + 2])) << 8) | quint32(uchar(mac[offset + 3]));
    // The last six decimal digits are zero-padded on the left, so 1234 becomes "001234".
    return u"%1"_s.arg(binary % 1000000, 6, 10, QLatin1Char('0'));
}

// Integer division by 30, so seconds 30 to 59 all fall in step 1.
qint64 currentStep() { return QDateTime::currentSecsSinceEpoch() / 30; }

// ---- finding what a person sees

bool showsText(const QWidget* root, const QString& text)
{
    // Only an exact match of a label's whole text counts.
    for (QLabel* l : visibleChildren<QLabel>(root))
        if (l->text() == text)
            return true;
    return false;
}

// Every visible switch is searched, and the first segment with this text is returned. Several
// callers click the result without a null check.
QAbstractButton* segment(const QWidget* root, const QString& text)
{
    for (SegmentedSwitch* s : visibleChildren<SegmentedSwitch>(root))
        for (int i = 0; i < s->count(); ++i)
            if (s->segment(i)->text() == text)
                return s->segment(i);
    return nullptr;
}

// The visible navigation destinations, in their order on screen.
QStringList destinationLabels(const QWidget* root)
{
    // Hidden destinations are skipped, so comparing the result with the section list reflects only
    // what is on screen.
    QStringList out;
    for (NavigationDestinations* nav : visibleChildren<NavigationDestinations>(root))
        for (int i = 0; i < nav->count(); ++i)
            if (nav->destination(i)->isVisible())
                out << nav->destination(i)->text();
    return out;
}

QAbstractButton* destination(const QWidget* root, const QString& label)
{
    for (NavigationDestinations* nav : visibleChildren<NavigationDestinations>(root))
        for (int i = 0; i < nav->count(); ++i)
            if (nav->destination(i)->isVisible() && nav->destination(i)->text() == label)
                return nav->destination(i);
    return nullptr;
}

// The click focuses the field, and select-all plus Backspace clear it. The typed text therefore
// replaces any earlier input instead of being appended.
void typeInto(QLineEdit* f, const QString& text)
{
    QTest::mouseClick(f, Qt::LeftButton);
    QTest::keyClick(f, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f, Qt::Key_Backspace);
    QTest::keyClicks(f, text);
}

// The labels come in the order sectionInfos gives them, which is the order the rail is expected to
// show.
QStringList sectionLabels()
{
    QStringList out;
    for (const auto& s : sectionInfos())
        out << s.label;
    return out;
}

} // namespace

// The slots share one server, data directory, credential store and window. Each slot relies on the
// state the previous one left behind.
class SignInEndToEndTest : public QObject {
    Q_OBJECT

    // Fast password hashing; the rules are the same at any cost.
    static QProcessEnvironment serverEnvironment()
    {
        // The test's own environment is the base. The hashing settings are overridden, and
        // LUMO_SECRET_KEY is never passed on to the server or to the admin command.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
        env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
        env.remove(u"LUMO_SECRET_KEY"_s);
        return env;
    }

    // The server and every admin command get this directory through --data, so admin changes
    // affect the accounts that the running server uses.
    QTemporaryDir _data;
    QProcess _server;
    // Stderr collects here as it arrives. It is used to find the port and to print the tail of the
    // log when a slot fails.
    QByteArray _serverLog;
    QString _baseUrl;

    // The same store is registered as the credential store, so the test can read the saved token
    // and switch the store's broken flag.
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    std::unique_ptr<QWidget> _window;

    const QString _email = u"hoa.e2e@example.com"_s;
    const QString _password = u"mat-khau-1"_s;

    // ---- the server and its admin command

    int httpStatus(const QString& path)
    {
        // A local event loop blocks until the reply finishes, and the 2000 ms transfer timeout
        // ends a hung request. Without an HTTP status the attribute converts to 0, so callers can
        // simply retry.
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(_baseUrl + path));
        request.setTransferTimeout(2000);
        QNetworkReply* reply = net.get(request);
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        reply->deleteLater();
        return status;
    }

    // An exitCode of -1 means the command did not start, ran past its time limit, or did not exit
    // normally.
    struct AdminResult {
        int exitCode = -1;
        QStringList lines;
        QString errors;
    };

    AdminResult admin(const QStringList& command, const QByteArray& input = {})
    {
        QProcess p;
        p.setProcessEnvironment(serverEnvironment());
        p.start(QStringLiteral(LUMO_SERVER_BINARY), QStringList{u"--data"_s, _data.path(), u"admin"_s} + command);
        AdminResult r;
        if (!p.waitForStarted(10000))
            return r;
        // Stdin is closed after the input, so a command that reads a line, such as reset-password,
        // gets end of input instead of waiting.
        p.write(input);
        p.closeWriteChannel();
        // After 30 s the process is killed and reaped, and the result keeps its exit code of -1.
        if (!p.waitForFinished(30000)) {
            p.kill();
            p.waitForFinished();
            return r;
        }
        r.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
        // SkipEmptyParts drops the empty piece after the final newline, so the line counts checked
        // later are exact.
        r.lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        r.errors = QString::fromUtf8(p.readAllStandardError());
        return r;
    }

    // ---- the window

    // A new window with the library's entry run in it, as the host does at launch.
    void launch(int width = 1000)
    {
        // The previous window and everything inside it are destroyed before the new one is built,
        // as at a real restart.
        _window.reset();
        _window = std::make_unique<QWidget>();
        _window->resize(width, 760);
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _window->show();
        // The entry runs only once the window is exposed on screen.
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        test::await(lumo::main(_window.get()));
        // An active window is needed for QApplication::focusWidget and for keyboard shortcuts in
        // later slots.
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        // This passes for both the login view and the shell; it only waits until booting has
        // finished.
        QTRY_VERIFY(app() && app()->shell() && !app()->shell()->isBooting());
    }

    LumoApp* app() const { return _window ? _window->findChild<LumoApp*>() : nullptr; }
    RootShell* shell() const { return app() ? app()->shell() : nullptr; }

    // The login view counts as shown only when both the email field and the password field are
    // found.
    bool showsLogin() const { return field(_window.get(), u"Email"_s) && field(_window.get(), u"Mật khẩu"_s); }

    // The shell counts as shown only when the rail shows every section label, in the same order.
    bool showsShell() const { return destinationLabels(_window.get()) == sectionLabels(); }

    // Sections that have not been built have no view and are skipped. Every built view other than
    // the chosen one must be hidden.
    void verifyShellShowsSection(int index)
    {
        QVERIFY(showsShell());
        QAbstractButton* current = destination(_window.get(), sectionLabels().at(index));
        QVERIFY(current);
        // The check is retried because the checked state can update after the event that changed
        // the section.
        QTRY_VERIFY(current->isChecked());
        QCOMPARE(shell()->index(), index);
        QVERIFY(shell()->sectionView(index));
        QVERIFY(shell()->sectionView(index)->isVisible());
        for (int i = 0; i < sectionCount; ++i)
            if (i != index && shell()->sectionView(i))
                QVERIFY2(!shell()->sectionView(i)->isVisible(), qPrintable(u"section %1 is visible too"_s.arg(i)));
    }

    // The sign-in segment is clicked only if it is not already selected, and then both fields are
    // retyped from scratch.
    void signIn(const QString& email, const QString& password)
    {
        QVERIFY(showsLogin());
        if (QAbstractButton* s = segment(_window.get(), u"Đăng nhập"_s); s && !s->isChecked())
            QTest::mouseClick(s, Qt::LeftButton);
        typeInto(field(_window.get(), u"Email"_s), email);
        typeInto(field(_window.get(), u"Mật khẩu"_s), password);
        QPushButton* submit = pushButton(_window.get(), u"Đăng nhập"_s);
        QVERIFY(submit);
        QTest::mouseClick(submit, Qt::LeftButton);
    }

    void waitForMessage(const QString& message)
    {
        // The 15 s limit leaves room for a round trip to the server.
        QTRY_VERIFY2_WITH_TIMEOUT(showsText(_window.get(), message), qPrintable(u"no \"%1\" shown"_s.arg(message)),
                                  15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        _server.setProcessEnvironment(serverEnvironment());
        // A crashed test leaves no server behind.
        _server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&_server, &QProcess::readyReadStandardError, this,
                [this] { _serverLog += _server.readAllStandardError(); });
        // Port 0: the server picks a free one and names it in its first line.
        _server.start(QStringLiteral(LUMO_SERVER_BINARY),
                      {u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, _data.path(), u"--threads"_s, u"2"_s});
        QVERIFY2(_server.waitForStarted(10000), qPrintable(_server.errorString()));
        // The first group captures the port number the server chose.
        const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s);
        QRegularExpressionMatch m;
        QDeadlineTimer deadline(30000);
        // Polls every 50 ms until the line appears, 30 s pass, or the server process stops. The
        // state check avoids waiting the full deadline on a server that has already exited.
        while (!(m = listening.match(QString::fromUtf8(_serverLog))).hasMatch() && !deadline.hasExpired() &&
               _server.state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(m.hasMatch(), _serverLog.constData());
        // The base URL includes /v1, and httpStatus appends its path after it.
        _baseUrl = u"http://127.0.0.1:%1/v1"_s.arg(m.captured(1));
        // Retried for up to 10 s, because a refused connection gives status 0.
        QTRY_COMPARE_WITH_TIMEOUT(httpStatus(u"/health"_s), 200, 10000);

        // Before the client is first used: it is made from these.
        qputenv("LUMO_API_BASE_URL", _baseUrl.toUtf8());
        // The registry is emptied and refilled with in-memory stores, so the client keeps no state
        // outside this test.
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(_store, u"secure credential store"_s);
        platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                               u"key-value preferences"_s);
    }

    void cleanupTestCase()
    {
        // The window goes first, then the server gets SIGTERM, and it is killed if it has not
        // exited after 10 s.
        _window.reset();
        _server.terminate();
        if (!_server.waitForFinished(10000))
            _server.kill();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << QString::fromUtf8(_serverLog.right(4000));
    }

    void registrationThroughTheFormLandsInTheShell()
    {
        launch();
        QTRY_VERIFY(showsLogin());
        QVERIFY(!showsShell());
        QCOMPARE(_window->windowTitle(), u"Lumo"_s);

        QAbstractButton* registerSegment = segment(_window.get(), u"Đăng ký"_s);
        QVERIFY(registerSegment);
        QTest::mouseClick(registerSegment, Qt::LeftButton);
        QPushButton* create = pushButton(_window.get(), u"Tạo tài khoản"_s);
        QVERIFY(create);
        // Spaces around the address are not part of it.
        typeInto(field(_window.get(), u"Email"_s), u"  "_s + _email + u" "_s);
        typeInto(field(_window.get(), u"Mật khẩu"_s), _password);
        QTest::mouseClick(create, Qt::LeftButton);

        // Registration involves a server round trip and password hashing, so the wait allows up to
        // 15 s.
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), 15000);
        QVERIFY(!showsLogin());
        verifyShellShowsSection(0);
        // The token came from the server and opens its doors.
        QVERIFY(!_store->items.value(u"lm_token"_s).isEmpty());
        // A refused request would throw from the await, as the 401 check later in this class
        // shows, and that would fail the slot.
        const QJsonObject stats = test::await(api().stats());
        QVERIFY(!stats.isEmpty());
    }

    void sectionsByShortcutAndByRail()
    {
        QVERIFY(showsShell());
        // Control+1 … Control+9 from wherever the focus is.
        for (int i : {2, 8, 5, 0}) {
            // The focus is looked up again on every round, because switching sections can move it.
            QWidget* focus = QApplication::focusWidget();
            QVERIFY2(focus, "nothing has the keyboard focus");
            QTest::keyClick(focus, Qt::Key(Qt::Key_1 + i), Qt::ControlModifier);
            verifyShellShowsSection(i);
            // A failed QVERIFY inside a helper returns only from that helper, so the loop checks
            // the failure flag itself and stops.
            if (QTest::currentTestFailed())
                return;
        }
        // Every destination of the rail, clicked.
        const QStringList labels = sectionLabels();
        // The rail is clicked from last to first, which leaves section 0 selected at the end.
        for (int i = labels.size() - 1; i >= 0; --i) {
            QAbstractButton* d = destination(_window.get(), labels[i]);
            QVERIFY(d);
            QTest::mouseClick(d, Qt::LeftButton);
            verifyShellShowsSection(i);
            if (QTest::currentTestFailed())
                return;
        }
        // After both loops, every section must have been recorded as visited.
        for (int i = 0; i < sectionCount; ++i)
            QVERIFY(shell()->visited().count(i));
    }

    void restartWithStoredTokenOpensTheShell()
    {
        // A restart forgets what the client held in memory; the store keeps the token.
        _window.reset();
        // The client's in-memory token is dropped, so the new launch can only get the session from
        // the store.
        api().token.reset();
        QVERIFY(_store->items.contains(u"lm_token"_s));
        launch();
        QTRY_VERIFY(showsShell());
        QVERIFY(!showsLogin());
        verifyShellShowsSection(0);
        test::await(api().stats());
    }

    void signOutShowsTheLoginView()
    {
        test::await(api().logout());
        // Logging out alone does not change the view; resetHome is what brings back the login
        // view.
        app()->resetHome();
        QTRY_VERIFY(showsLogin());
        QVERIFY(!showsShell());
        QVERIFY(!_store->items.contains(u"lm_token"_s));
    }

    void refusalsAreShownUnderTheButton()
    {
        QVERIFY(showsLogin());
        signIn(_email, u"wrong-password"_s);
        waitForMessage(u"Sai email hoặc mật khẩu."_s);
        QVERIFY(!showsShell());

        // Switching to the registration segment must clear the refusal message from the sign-in
        // attempt.
        QTest::mouseClick(segment(_window.get(), u"Đăng ký"_s), Qt::LeftButton);
        QVERIFY(!showsText(_window.get(), u"Sai email hoặc mật khẩu."_s));
        typeInto(field(_window.get(), u"Email"_s), _email);
        typeInto(field(_window.get(), u"Mật khẩu"_s), u"another-1"_s);
        // Registering the address again must be refused, with a message that points to signing in
        // instead.
        QTest::mouseClick(pushButton(_window.get(), u"Tạo tài khoản"_s), Qt::LeftButton);
        waitForMessage(u"Email đã được đăng ký. Hãy đăng nhập."_s);
        QVERIFY(!showsShell());
        QVERIFY(!_store->items.contains(u"lm_token"_s));
    }

    void twoFactorSignIn()
    {
        // The command prints an otpauth URI and then the bare base32 secret. The secret must match
        // the secret= parameter in the URI.
        const AdminResult enabled = admin({u"enable-2fa"_s, _email});
        QVERIFY2(enabled.exitCode == 0, qPrintable(enabled.errors));
        QCOMPARE(enabled.lines.size(), 2);
        QVERIFY(enabled.lines[0].startsWith(u"otpauth://totp/"_s));
        const QString secretText = enabled.lines[1].trimmed();
        QVERIFY(enabled.lines[0].contains(u"secret="_s + secretText));
        const QByteArray secret = base32Decode(secretText);
        // Ten bytes is 80 bits, which is what 16 base32 characters decode to.
        QVERIFY2(secret.size() >= 10, qPrintable(secretText));

        signIn(_email, _password);
        waitForMessage(u"Nhập mã xác thực 2 lớp (6 số)."_s);
        QLineEdit* code = field(_window.get(), u"Mã 2FA (6 số)"_s);
        QVERIFY(code);
        QTRY_VERIFY(code->hasFocus());
        QVERIFY(!showsShell());

        // A code of none of the steps the server accepts (now and one either side).
        const qint64 step = currentStep();
        QStringList accepted;
        for (qint64 s = step - 2; s <= step + 2; ++s)
            accepted << totp(secret, s);
        // The wrong code starts half the range away from the current code, so 123456 becomes
        // 623456. The loop then moves forward past any collision with the collected codes.
        int wrong = (accepted[2].toInt() + 500000) % 1000000;
        while (accepted.contains(u"%1"_s.arg(wrong, 6, 10, QLatin1Char('0'))))
            wrong = (wrong + 1) % 1000000;
        QTest::keyClicks(code, u"%1"_s.arg(wrong, 6, 10, QLatin1Char('0')));
        QTest::keyClick(code, Qt::Key_Return);
        waitForMessage(u"Mã 2FA không đúng."_s);
        QVERIFY(!showsShell());
        QVERIFY(!_store->items.contains(u"lm_token"_s));

        // Pasted as an authenticator app shows it, in two groups of three.
        QLineEdit* codeField = field(_window.get(), u"Mã 2FA (6 số)"_s);
        // The code is computed again so the step is current at the moment of pasting.
        const QString fresh = totp(secret, currentStep());
        codeField->clear();
        // The code is split into two groups, for example "123 456". The comparison below expects
        // the field to keep only the six digits.
        QGuiApplication::clipboard()->setText(fresh.left(3) + u" "_s + fresh.mid(3));
        QTest::keySequence(codeField, QKeySequence::Paste);
        QCOMPARE(codeField->text(), fresh);
        QTest::keyClick(codeField, Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), 15000);
        verifyShellShowsSection(0);
        QVERIFY(_store->items.contains(u"lm_token"_s));
    }

    void sessionEndedOnTheServerReturnsToLogin()
    {
        QVERIFY(showsShell());
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus);
        // Control+4 selects index 3.
        QTest::keyClick(focus, Qt::Key_4, Qt::ControlModifier);
        verifyShellShowsSection(3);

        // The new password goes in on stdin. Resetting the password is expected to end every
        // session on the server.
        const AdminResult reset = admin({u"reset-password"_s, _email}, "mat-khau-2\n");
        QVERIFY2(reset.exitCode == 0, qPrintable(reset.errors));

        // The next request any screen makes meets the ended session.
        int status = 0;
        // If no exception is thrown, status stays 0 and the comparison fails.
        try {
            test::await(api().stats());
        } catch (const ApiException& e) {
            status = e.status;
        }
        QCOMPARE(status, 401);
        QTRY_VERIFY(showsLogin());
        QVERIFY(!showsShell());
        // The ended session must remove the token from the store and from the client's memory.
        QTRY_VERIFY(!_store->items.contains(u"lm_token"_s));
        QVERIFY(!api().token);

        // Back in with the new password: the section chosen before comes back,
        // rebuilt, and the first section is not built behind it.
        const AdminResult disabled = admin({u"disable-2fa"_s, _email});
        QVERIFY2(disabled.exitCode == 0, qPrintable(disabled.errors));
        signIn(_email, u"mat-khau-2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), 15000);
        verifyShellShowsSection(3);
        // Only the section that was chosen before is rebuilt; section 0 must have no view at all.
        QVERIFY(!shell()->sectionView(0));
    }

    void withoutAKeyringTheSessionLastsThisRun()
    {
        test::await(api().logout());
        app()->resetHome();
        QTRY_VERIFY(showsLogin());
        // With the store broken, sign-in must still reach the shell. No connection error may
        // appear, only the warning that the session will not be remembered.
        _store->broken = true; // no Secret Service on this desktop
        signIn(_email, u"mat-khau-2"_s);
        QTRY_VERIFY_WITH_TIMEOUT(showsShell(), 15000);
        QVERIFY(!showsText(_window.get(), u"Không kết nối được máy chủ Lumo."_s));
        waitForMessage(u"Đã đăng nhập, nhưng Lumo sẽ không nhớ lần đăng nhập này sau khi đóng vì máy không có kho "
                       "khóa (keyring) nào dùng được. Hãy cài GNOME Keyring (gói gnome-keyring) hoặc KWallet, mở "
                       "khóa nó, rồi đăng nhập lại để Lumo ghi nhớ."_s);
        // The request succeeds with the token held only in memory.
        QVERIFY(!test::await(api().stats()).isEmpty());

        // Closing Lumo forgets it: the next start asks to sign in again.
        _window.reset();
        api().token.reset();
        launch();
        QTRY_VERIFY(showsLogin());
        // The store is repaired so that anything after this slot can save credentials again.
        _store->broken = false;
    }
};

// Creates the application and runs the private slots in the order they are declared.
QTEST_MAIN(SignInEndToEndTest)
#include "e2e_signin_test.moc"
