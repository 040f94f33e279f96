// The login view against a real HTTP server on loopback.

#include "api.h"
#include "main_p.h"
#include "platform/services/registry.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/notice.h"
#include "toolkit/progress_ring.h"
#include "toolkit/segmented_switch.h"

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;
using detail::LoginView;

// Qt Test fixture that drives a LoginView against a FakeServer; init rebuilds the server and the
// view before every test function and data row, and cleanup tears them down, so the only state
// carried across tests is the shared credential store object.
class LoginViewTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // Recreated in init and destroyed in cleanup, so each test sees only its own routes and
    // recorded requests.
    std::unique_ptr<test::FakeServer> _server;
    std::unique_ptr<LoginView> _view;
    // Counts calls of the view's success callback; tests wait on it with QTRY_COMPARE to know that
    // a sign-in finished.
    int _loggedIn = 0;

    // Builds a view whose success callback is a coroutine that only bumps _loggedIn, then shows it
    // and waits until it is exposed, so that clicks and focus checks reach a real window.
    void openView()
    {
        _view = std::make_unique<LoginView>([this]() -> QCoro::Task<> {
            ++_loggedIn;
            co_return;
        });
        _view->resize(420, 760);
        _view->show();
        // On failure QVERIFY returns from this helper only; the test is already marked failed.
        QVERIFY(QTest::qWaitForWindowExposed(_view.get()));
    }

    // Sets the texts directly rather than typing them, so no key handling or validators on these
    // two fields are exercised here.
    void fill(const QString& email, const QString& password)
    {
        _view->emailField()->setText(email);
        _view->passwordField()->setText(password);
    }

    // A real mouse click, which also moves the focus to the button; the focus tests rely on that.
    void submit() { QTest::mouseClick(_view->submitButton(), Qt::LeftButton); }

    // Registers a 200 reply carrying the token "tok-1" for the given path; tests then look for
    // that token in the store under "lm_token" or in api().token.
    void acceptSignIn(const QByteArray& path = "/v1/auth/login")
    {
        _server->on("POST", QString::fromLatin1(path)).reply(200, R"({"accessToken":"tok-1"})");
    }

private Q_SLOTS:
    // Runs once before all tests and hands the shared store to the services, so sign-ins write
    // into _store.
    void initTestCase()
    {
        test::provideMemoryStores(_store);
    }

    // Runs before every test function and every data row: a new server, api() pointed at it with
    // no token and a 20 second limit, an empty and working store, a zero count, then a fresh view.
    void init()
    {
        _server = std::make_unique<test::FakeServer>();
        // api() is global state read by the view, so pointing it at each new server keeps one
        // test's routes from answering another's requests.
        api().baseUrl = _server->baseUrl();
        api().token.reset();
        api().timeLimit = std::chrono::seconds(20);
        _store->items.clear();
        _store->broken = _store->refusesWrites = false;
        _loggedIn = 0;
        openView();
    }

    void cleanup()
    {
        // The view is destroyed while the server still exists.
        _view.reset();
        _server.reset();
    }

    // The view is built before it has a place in the window; once placed in a
    // dark window its own colours must be the dark theme's, not the light ones.
    void coloursFollowTheThemeItIsPlacedIn()
    {
        // The fixture's view is dropped, so the only LoginView on screen is the one placed in the
        // dark scope.
        _view.reset();
        ThemeScope scope;
        scope.setBrightness(Brightness::dark);
        // Waits for the brightness change to settle before building the view, so the colour check
        // sees the final dark theme and not a transition.
        QTRY_VERIFY(!scope.isTransitioning());
        // Parented to the scope through the layout, so it is freed when the scope leaves this
        // function.
        auto* view = new LoginView([]() -> QCoro::Task<> { co_return; });
        (new QVBoxLayout(&scope))->addWidget(view);
        scope.resize(420, 760);
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        // HexArgb writes the colour with its alpha as "#AARRGGBB"; the search ignores case because
        // the hex digits may appear in either case in the style sheet.
        const QString darkError = buildTheme(Brightness::dark).scheme.error.name(QColor::HexArgb);
        QVERIFY2(view->errorLabel()->styleSheet().contains(darkError, Qt::CaseInsensitive),
                 qPrintable(view->errorLabel()->styleSheet()));
    }

    // The title and the message have sizes of their own; they still grow with
    // the user's text size, as every other text does.
    void handSizedTextsFollowTheTextScale()
    {
        _view.reset();
        ThemeScope scope;
        scope.setTextScale(1.5);
        auto* view = new LoginView([]() -> QCoro::Task<> { co_return; });
        (new QVBoxLayout(&scope))->addWidget(view);
        scope.resize(420, 760);
        scope.show();
        QVERIFY(QTest::qWaitForWindowExposed(&scope));
        QLabel* title = nullptr;
        // The title is found by its text because the view exposes no accessor for it; if several
        // labels match, the last one is kept.
        for (QLabel* l : view->findChildren<QLabel*>())
            if (l->text() == u"Lumo"_s)
                title = l;
        QVERIFY(title);
        // At scale 1.5 the base sizes 30 and 13 become 45 and 19.5; the message is expected at 20,
        // so the scaled size is rounded to whole pixels.
        QCOMPARE(title->font().pixelSize(), 45);
        QCOMPARE(view->errorLabel()->font().pixelSize(), 20);
        scope.setTextScale(1.0);
        // QTRY because the new scale may be applied after an event; returning to exactly 30 and 13
        // shows the sizes are recomputed from their base values, not scaled again from 45 and 20.
        QTRY_COMPARE(title->font().pixelSize(), 30);
        QCOMPARE(view->errorLabel()->font().pixelSize(), 13);
    }

    void passwordIsShownAsBullets()
    {
        _view.reset();
        ThemeScope scope;
        auto* view = new LoginView([]() -> QCoro::Task<> { co_return; });
        (new QVBoxLayout(&scope))->addWidget(view);
        scope.show();
        view->passwordField()->setText(u"abc"_s);
        // Three characters give three bullets, so the echo is one bullet per character.
        QCOMPARE(view->passwordField()->displayText(), u"•••"_s);
    }

    void signInSendsTrimmedEmailAndPasswordAsTyped()
    {
        acceptSignIn();
        // In the default mode the button carries the sign-in label.
        QCOMPARE(_view->submitButton()->text(), u"Đăng nhập"_s);
        // Spaces and a tab around the email must be trimmed, while the password keeps its leading,
        // inner and trailing spaces exactly.
        fill(u"  an@example.com \t"_s, u" pass word "_s);
        // Return in the password field must submit just as the button does.
        QTest::keyClick(_view->passwordField(), Qt::Key_Return);
        QTRY_COMPARE(_loggedIn, 1);
        QCOMPARE(_server->requests().size(), 1);
        const QJsonObject body = _server->requests().first().json();
        QCOMPARE(body.value(u"email"_s).toString(), u"an@example.com"_s);
        QCOMPARE(body.value(u"password"_s).toString(), u" pass word "_s);
        // No code was asked for, so the body must not carry a "code" key at all, not even an empty
        // one.
        QVERIFY(!body.contains(u"code"_s));
        QCOMPARE(_store->items.value(u"lm_token"_s), u"tok-1"_s);
        // After success the view must have left its busy state.
        QVERIFY(!_view->isBusy());
    }

    void registrationCreatesAccount()
    {
        acceptSignIn("/v1/auth/register");
        // Segment 1 of the mode switch selects registration.
        QTest::mouseClick(_view->modeSwitch()->segment(1), Qt::LeftButton);
        QVERIFY(_view->isRegister());
        QCOMPARE(_view->submitButton()->text(), u"Tạo tài khoản"_s);
        fill(u"new@example.com"_s, u"123456"_s);
        submit();
        QTRY_COMPARE(_loggedIn, 1);
        QCOMPARE(_server->requests().first().pathWithoutQuery(), u"/v1/auth/register"_s);
    }

    // A row with an empty error expects the request to go out and the sign-in to succeed; any
    // other row expects a local refusal showing that message and no request.
    void localChecks_data()
    {
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("error"); // empty: the request goes out
        const QString missing = u"Nhập email và mật khẩu."_s;
        QTest::newRow("no e-mail") << false << QString() << u"secret1"_s << missing;
        QTest::newRow("e-mail of spaces") << false << u"   "_s << u"secret1"_s << missing;
        QTest::newRow("no password") << false << u"a@b.c"_s << QString() << missing;
        // The six-character minimum applies only when registering; the sign-in row with five
        // characters is sent.
        QTest::newRow("register, 5 characters") << true << u"a@b.c"_s << u"12345"_s
                                                << u"Mật khẩu tối thiểu 6 ký tự."_s;
        QTest::newRow("sign in, 5 characters") << false << u"a@b.c"_s << u"12345"_s << QString();
        QTest::newRow("register, 6 characters") << true << u"a@b.c"_s << u"123456"_s << QString();
    }
    void localChecks()
    {
        QFETCH(bool, registering);
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(QString, error);
        // Both routes answer, so whichever mode a row uses, an accepted submission can complete.
        acceptSignIn("/v1/auth/login");
        acceptSignIn("/v1/auth/register");
        _view->setRegister(registering);
        fill(email, password);
        submit();
        if (error.isEmpty()) {
            QTRY_COMPARE(_loggedIn, 1);
            QCOMPARE(_server->requests().size(), 1);
            return;
        }
        QCOMPARE(_view->errorLabel()->text(), error);
        QVERIFY(_view->errorLabel()->isVisible());
        // A short wait gives any request time to reach the server before the count is checked.
        QTest::qWait(50);
        QCOMPARE(_server->requests().size(), 0);
        QCOMPARE(_loggedIn, 0);
    }

    // Each row maps a status and server error code to the message shown and to whether the code
    // field appears; the unknown code "db_down" falls back to the generic retry message.
    void refusals_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("asksForCode");
        QTest::newRow("2fa_required") << 401 << QByteArray("2fa_required")
                                      << u"Nhập mã xác thực 2 lớp (6 số)."_s << true;
        QTest::newRow("invalid_2fa") << 401 << QByteArray("invalid_2fa") << u"Mã 2FA không đúng."_s << true;
        QTest::newRow("email_taken") << 409 << QByteArray("email_taken")
                                     << u"Email đã được đăng ký. Hãy đăng nhập."_s << false;
        QTest::newRow("invalid_credentials (401)") << 401 << QByteArray("invalid_credentials")
                                                   << u"Sai email hoặc mật khẩu."_s << false;
        QTest::newRow("admin_requires_google_login") << 403 << QByteArray("admin_requires_google_login")
                                                     << u"Tài khoản admin dùng đăng nhập Google."_s << false;
        QTest::newRow("unknown code") << 500 << QByteArray("db_down")
                                      << u"Không đăng nhập được. Thử lại."_s << false;
    }
    void refusals()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, code);
        QFETCH(QString, message);
        QFETCH(bool, asksForCode);
        // The body is built as {"error":"<code>"} by joining the raw code bytes into the JSON
        // text.
        _server->on("POST", u"/v1/auth/login"_s).reply(status, R"({"error":")" + code + R"("})");
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        // Waiting on both conditions ensures the answer was handled, not merely that the view is
        // idle.
        QTRY_VERIFY(!_view->isBusy() && !_view->error().isEmpty());
        QCOMPARE(_view->errorLabel()->text(), message);
        QCOMPARE(_view->codeField()->isVisible(), asksForCode);
        QCOMPARE(_loggedIn, 0);
        // The typed texts stay, and nothing was stored.
        QCOMPARE(_view->emailField()->text(), u"a@b.c"_s);
        QCOMPARE(_view->passwordField()->text(), u"secret1"_s);
        QVERIFY(_store->items.isEmpty());
    }

    void twoFactorCodeIsAskedForAndSent()
    {
        // Answers with a token only when the body carries code "123456"; any other request,
        // including the first one without a code, gets 401 with 2fa_required.
        _server->on("POST", u"/v1/auth/login"_s).handle([](const test::RecordedRequest& r) {
            test::FakeReply reply;
            if (r.json().value(u"code"_s).toString() == u"123456"_s) {
                reply.body = R"({"accessToken":"tok-2fa"})";
            } else {
                reply.status = 401;
                reply.body = R"({"error":"2fa_required"})";
            }
            // The hand-built reply sets its JSON content type itself.
            reply.headers = {{"Content-Type", "application/json"}};
            return reply;
        });
        QVERIFY(!_view->codeField()->isVisible());
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QTRY_VERIFY(_view->codeField()->isVisible());
        QCOMPARE(_view->errorLabel()->text(), u"Nhập mã xác thực 2 lớp (6 số)."_s);
        // After a 2fa_required answer the focus must move to the code field, so the user can type
        // the code at once.
        QTRY_VERIFY(_view->codeField()->hasFocus());
        // Eight digits are typed, but the field keeps only the first six.
        QTest::keyClicks(_view->codeField(), u"12345678"_s);
        QCOMPARE(_view->codeField()->text(), u"123456"_s); // at most six
        QTest::keyClick(_view->codeField(), Qt::Key_Return);
        QTRY_COMPARE(_loggedIn, 1);
        // Two requests: the first without a code, the second with it.
        QCOMPARE(_server->requests().size(), 2);
        QCOMPARE(_server->requests().last().json().value(u"code"_s).toString(), u"123456"_s);
        QCOMPARE(_store->items.value(u"lm_token"_s), u"tok-2fa"_s);
    }

    void codeFieldTakesDigitsOnly()
    {
        _server->on("POST", u"/v1/auth/login"_s).reply(401, R"({"error":"2fa_required"})");
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QTRY_VERIFY(_view->codeField()->isVisible());
        // Typed letters, the dash and the space are dropped, leaving the three digits.
        QTest::keyClicks(_view->codeField(), u"1a2-3 "_s);
        QCOMPARE(_view->codeField()->text(), u"123"_s);
    }

    void switchingModeHidesAndEmptiesTheCode()
    {
        _server->on("POST", u"/v1/auth/login"_s).reply(401, R"({"error":"2fa_required"})");
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QTRY_VERIFY(_view->codeField()->isVisible());
        QTest::keyClicks(_view->codeField(), u"42"_s);
        // Going to registration and back to sign-in must empty and hide the code field and hide
        // the error, while the email and password stay.
        QTest::mouseClick(_view->modeSwitch()->segment(1), Qt::LeftButton);
        QTest::mouseClick(_view->modeSwitch()->segment(0), Qt::LeftButton);
        QVERIFY(!_view->codeField()->isVisible());
        QCOMPARE(_view->codeField()->text(), QString());
        QVERIFY(!_view->errorLabel()->isVisible());
        QCOMPARE(_view->emailField()->text(), u"a@b.c"_s);
        QCOMPARE(_view->passwordField()->text(), u"secret1"_s);
        // The next sign-in goes without a code.
        acceptSignIn();
        submit();
        QTRY_COMPARE(_loggedIn, 1);
        QVERIFY(!_server->requests().last().json().contains(u"code"_s));
    }

    void busyLocksTheFormUntilTheAnswer()
    {
        // The 300 ms delay keeps the request in flight long enough to check the busy state right
        // after the click, without QTRY.
        _server->on("POST", u"/v1/auth/login"_s).reply(200, R"({"accessToken":"t"})").delay(std::chrono::milliseconds(300));
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QVERIFY(_view->isBusy());
        QVERIFY(!_view->submitButton()->isEnabled());
        // The button's label is emptied while a ProgressRing child of the button is shown in its
        // place.
        QCOMPARE(_view->submitButton()->text(), QString());
        QVERIFY(_view->submitButton()->findChild<ProgressRing*>()->isVisible());
        QVERIFY(!_view->emailField()->isEnabled());
        QVERIFY(!_view->passwordField()->isEnabled());
        QVERIFY(!_view->modeSwitch()->isEnabled());
        // Neither Enter nor the switch does anything while a request is in flight.
        _view->_submit();
        _view->setRegister(true);
        QVERIFY(!_view->isRegister());
        QTRY_COMPARE(_loggedIn, 1);
        QCOMPARE(_server->requests().size(), 1);
    }

    void noConnection()
    {
        // refusedBaseUrl gives an address where connections are refused, which must produce the
        // no-connection message.
        api().baseUrl = test::FakeServer::refusedBaseUrl();
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QTRY_VERIFY(!_view->isBusy());
        QCOMPARE(_view->errorLabel()->text(), u"Không kết nối được máy chủ Lumo."_s);
        // The button is enabled again so the user can retry.
        QVERIFY(_view->submitButton()->isEnabled());
    }

    void timeout()
    {
        // A 100 ms limit against a reply delayed 1500 ms forces the timeout path: the generic
        // retry message is shown and no login happens, although the late reply carries a token.
        api().timeLimit = std::chrono::milliseconds(100);
        _server->on("POST", u"/v1/auth/login"_s).reply(200, R"({"accessToken":"late"})").delay(std::chrono::milliseconds(1500));
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QTRY_VERIFY(!_view->isBusy());
        QCOMPARE(_view->errorLabel()->text(), u"Không đăng nhập được. Thử lại."_s);
        QCOMPARE(_loggedIn, 0);
    }

    // Three store states: broken, refusing writes, and working; only the working one remembers the
    // sign-in, and the other two show a notice.
    void signInWithoutAWorkingKeyring_data()
    {
        QTest::addColumn<bool>("broken");
        QTest::addColumn<bool>("refusesWrites");
        QTest::addColumn<bool>("remembered");
        QTest::newRow("no Secret Service") << true << false << false;
        QTest::newRow("locked keyring") << false << true << false;
        QTest::newRow("working keyring") << false << false << true;
    }
    void signInWithoutAWorkingKeyring()
    {
        QFETCH(bool, broken);
        QFETCH(bool, refusesWrites);
        QFETCH(bool, remembered);
        _store->broken = broken;
        _store->refusesWrites = refusesWrites;
        acceptSignIn();
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        // The sign-in succeeds and the token is kept in api() for this session even when the store
        // cannot hold it.
        QTRY_COMPARE(_loggedIn, 1);
        QCOMPARE(_view->error(), QString());
        QCOMPARE(api().token, std::optional<QString>(u"tok-1"_s));
        // Notice::current gives the notice shown over the view, if any; none is expected when
        // storing worked.
        Notice* notice = Notice::current(_view.get());
        if (remembered) {
            QVERIFY(!notice);
            return;
        }
        QVERIFY(notice);
        QCOMPARE(notice->text(),
                 u"Đã đăng nhập, nhưng Lumo sẽ không nhớ lần đăng nhập này sau khi đóng vì máy không có kho "
                 "khóa (keyring) nào dùng được. Hãy cài GNOME Keyring (gói gnome-keyring) hoặc KWallet, mở "
                 "khóa nó, rồi đăng nhập lại để Lumo ghi nhớ."_s);
        // A failed store write must not cause a retry, so the server sees exactly one request.
        QCOMPARE(_server->requests().size(), 1); // one try, one server session
    }

    // A code copied from an authenticator app often reads "123 456".
    void pastedCode_data()
    {
        // A row with an empty field expects the whole paste to be refused, leaving the field
        // empty.
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QString>("field"); // empty: the paste is refused
        QTest::newRow("grouped by three") << u"123 456"_s << u"123456"_s;
        QTest::newRow("spaces around, line break") << u"  123456 \n"_s << u"123456"_s;
        QTest::newRow("every digit apart") << u"1 2 3 4 5 6"_s << u"123456"_s;
        // A no-break space and a tab are removed like plain spaces.
        QTest::newRow("no-break space and tab") << u"123\u00A0456\t"_s << u"123456"_s;
        QTest::newRow("plain") << u"654321"_s << u"654321"_s;
        // Seven digits, a letter or a dash make the paste refused as a whole, instead of being
        // filtered as typed input is.
        QTest::newRow("seven digits") << u"123 4567"_s << QString();
        QTest::newRow("a letter") << u"12a 456"_s << QString();
        QTest::newRow("a dash") << u"123-456"_s << QString();
    }
    void pastedCode()
    {
        QFETCH(QString, clipboard);
        QFETCH(QString, field);
        _server->on("POST", u"/v1/auth/login"_s).reply(401, R"({"error":"2fa_required"})");
        fill(u"a@b.c"_s, u"secret1"_s);
        submit();
        QTRY_VERIFY(_view->codeField()->isVisible());
        QGuiApplication::clipboard()->setText(clipboard);
        // The paste goes through the code field's own handling of the standard Paste key sequence.
        QTest::keySequence(_view->codeField(), QKeySequence::Paste);
        QCOMPARE(_view->codeField()->text(), field);
        if (field.isEmpty())
            return;
        // A success reply is registered before the pasted code is sent, and the request must carry
        // the cleaned digits.
        acceptSignIn();
        QTest::keyClick(_view->codeField(), Qt::Key_Return);
        QTRY_COMPARE(_loggedIn, 1);
        QCOMPARE(_server->requests().last().json().value(u"code"_s).toString(), field);
    }

    void focusGoesToTheFieldToCorrect_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::addColumn<bool>("registering");
        // Rows with an empty answer are refused locally, so no request may be sent; the field
        // column holds the objectName of the widget expected to get the focus.
        QTest::addColumn<QByteArray>("answer"); // the server's error code; empty: refused unsent
        QTest::addColumn<QString>("field");
        // These are the objectNames of the email, password and code fields.
        const QString email = u"LoginEmail"_s, password = u"LoginPassword"_s, code = u"LoginCode"_s;
        QTest::newRow("wrong password") << u"a@b.c"_s << u"secret1"_s << false
                                        << QByteArray("invalid_credentials") << password;
        QTest::newRow("code asked for") << u"a@b.c"_s << u"secret1"_s << false << QByteArray("2fa_required") << code;
        QTest::newRow("wrong code") << u"a@b.c"_s << u"secret1"_s << false << QByteArray("invalid_2fa") << code;
        QTest::newRow("e-mail taken") << u"a@b.c"_s << u"secret1"_s << true << QByteArray("email_taken") << email;
        // A refused connection sends the focus to the password field, as a wrong password does.
        QTest::newRow("server down") << u"a@b.c"_s << u"secret1"_s << false << QByteArray("no_connection")
                                     << password;
        QTest::newRow("no e-mail") << QString() << u"secret1"_s << false << QByteArray() << email;
        QTest::newRow("no password") << u"a@b.c"_s << QString() << false << QByteArray() << password;
        QTest::newRow("short new password") << u"a@b.c"_s << u"12345"_s << true << QByteArray() << password;
    }
    void focusGoesToTheFieldToCorrect()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        QFETCH(bool, registering);
        QFETCH(QByteArray, answer);
        QFETCH(QString, field);
        // A wrong code needs two rounds: the first submit gets 2fa_required and a wrong code is
        // typed, then the later submit sends it and gets invalid_2fa.
        if (answer == "invalid_2fa") {
            // A code was asked for first, then the one typed is wrong.
            _server->on("POST", u"/v1/auth/login"_s).reply(401, R"({"error":"2fa_required"})");
            fill(email, password);
            submit();
            QTRY_VERIFY(_view->codeField()->isVisible());
            QTest::keyClicks(_view->codeField(), u"000000"_s);
        }
        if (answer == "no_connection")
            api().baseUrl = test::FakeServer::refusedBaseUrl();
        else if (!answer.isEmpty())
            _server->on("POST", registering ? u"/v1/auth/register"_s : u"/v1/auth/login"_s)
                .reply(answer == "email_taken" ? 409 : 401, R"({"error":")" + answer + R"("})");
        _view->setRegister(registering);
        // In the wrong-code case the fields were already filled in the first round.
        if (answer != "invalid_2fa")
            fill(email, password);
        // Requests from the first round are counted, so a local refusal can be checked to add
        // none.
        const int sentBefore = _server->requests().size();
        // The click moves the focus away, so landing on the expected field proves the view moved
        // it there.
        submit(); // the click takes the focus to the button
        QTRY_VERIFY(!_view->isBusy() && !_view->error().isEmpty());
        // A null focus widget compares as an empty name, so the check fails rather than crashing.
        QTRY_COMPARE(QApplication::focusWidget() ? QApplication::focusWidget()->objectName() : QString(), field);
        if (answer.isEmpty())
            QCOMPARE(_server->requests().size(), sentBefore);
        // What is there is selected, so typing replaces it.
        auto* focused = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // The whole text must be selected, so typing replaces it.
        QCOMPARE(focused->selectedText(), focused->text());
    }

    // Client-side codes, including the empty one, have no message of their own and must all map to
    // the generic retry message.
    void authErrFallsBackForClientCodes_data()
    {
        QTest::addColumn<QString>("code");
        for (const char* c : {"timeout", "bad_response", "no_token", "error", ""})
            QTest::newRow(c) << QString::fromLatin1(c);
    }
    void authErrFallsBackForClientCodes()
    {
        QFETCH(QString, code);
        // authErr is a free function, checked directly without going through the view.
        QCOMPARE(detail::authErr(code), u"Không đăng nhập được. Thử lại."_s);
    }
};

// QTEST_MAIN creates the application and runs every private slot as a test; the moc include is
// needed because the Q_OBJECT class is declared in this source file.
QTEST_MAIN(LoginViewTest)
#include "login_view_test.moc"
