// The settings section against a FakeServer: loading and its failure, the
// engine and own-key save, the profile and its age rule, the shortcut status,
// pairing a board and removing it, and signing out.

#include "api.h"
#include "main.h"
#include "main_p.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io.h"
#include "screens/settings_screen.h"
#include "toolkit/notice.h"
#include "support/await.h"
#include "support/fake_desktop.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "widgets_p.h"

#include <QComboBox>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Settings answer with a stored own key: DeepL is preferred and is the provider, the key comes
// back masked, and there are two engines, one available and one not, which the chip row shows as a
// tick and a cross.
const QByteArray storedKey = R"({"settings":{"preferredEngine":"deepl","byoProvider":"deepl","hasByoKey":true,
  "byoKey":"sk-…abcd"},"engines":[{"id":"auto","available":true},{"id":"deepl","available":false}]})";
// Settings answer with no own key: the automatic engine, a null provider and key, and a single
// available engine.
const QByteArray noKey = R"({"settings":{"preferredEngine":"auto","byoProvider":null,"hasByoKey":false,
  "byoKey":null},"engines":[{"id":"auto","available":true}]})";

// Parses a JSON literal for comparison; invalid JSON or a non-object top level yields an empty
// object, so a typo in an expected body would be compared against {}.
QJsonObject object(const QByteArray& json) { return QJsonDocument::fromJson(json).object(); }

// Returns the first push button under root whose text matches exactly and that is visible relative
// to root, so buttons on hidden pages of a stacked widget are skipped; returns null when none
// matches.
QPushButton* buttonIn(QWidget* root, const QString& text)
{
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == text && b->isVisibleTo(root))
            return b;
    return nullptr;
}

// Collects the texts of visible ThemedText descendants in findChildren order, so a test can check
// that a message is actually on screen and not only stored in the screen's state.
QStringList textsIn(QWidget* root)
{
    QStringList out;
    for (auto* t : root->findChildren<detail::ThemedText*>())
        if (t->isVisibleTo(root))
            out << t->text();
    return out;
}

} // namespace

// Each test gets a fresh FakeServer and API base URL from init(). open() builds a SettingsScreen
// inside a ThemeScope, and cleanup() tears down the widget tree before the capture state and the
// server.
class SettingsScreenTest : public QObject {
    Q_OBJECT

    std::shared_ptr<MemoryCredentialStore> store = std::make_shared<MemoryCredentialStore>();
    std::unique_ptr<FakeServer> server;
    // Owns the widget tree that parents the screen; resetting it destroys the screen, which is why
    // screen is cleared alongside it.
    std::unique_ptr<ThemeScope> scope;
    // Non-owning pointer into the tree held by scope, or null between tests.
    SettingsScreen* screen = nullptr;
    // Fake desktop services, replaced with a fresh FakeDesktop by each shortcut or clipboard test
    // before it calls provide().
    FakeDesktop desktop;

    // Counts recorded requests with this method and path, ignoring any query string; each match
    // adds the bool as 0 or 1.
    int hits(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.method == method && r.pathWithoutQuery() == path;
        return n;
    }
    RecordedRequest last(const QByteArray& method, const QString& path) const
    {
        // Scans newest first, so after several saves this returns the most recent body.
        for (auto it = server->requests().rbegin(); it != server->requests().rend(); ++it)
            if (it->method == method && it->pathWithoutQuery() == path)
                return *it;
        return {};
    }

    // Registers the settings reply before the screen exists, so the screen's first load finds the
    // route. It then waits until settings are loaded and the device list and profile have each
    // been requested exactly once; the failed-load test shows the device list is asked for only
    // after a successful settings load.
    void open(const QByteArray& settings = noKey)
    {
        server->on("GET", u"/v1/settings"_s).reply(200, settings);
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new SettingsScreen;
        layout->addWidget(screen);
        scope->resize(700, 900);
        scope->show();
        QTRY_VERIFY(screen->settings().has_value());
        QTRY_COMPARE(hits("GET", u"/v1/xiaozhi/device/mine"_s), 1);
        QTRY_COMPARE(hits("GET", u"/v1/class/profile/me"_s), 1);
    }

    void click(const QString& text)
    {
        // A missing button fails the test with its label as the message instead of crashing on
        // null.
        QPushButton* b = buttonIn(screen, text);
        QVERIFY2(b, qPrintable(text));
        b->click();
    }

    // Shortens every DesktopCapture timeout to 150 ms so that fake shortcut refusals settle
    // quickly, and awaits init so the shortcut state is final before the screen reads it.
    void startCapture()
    {
        DesktopCapture::limits.windowManager = 150ms;
        DesktopCapture::limits.unregister = 150ms;
        DesktopCapture::limits.registerShortcut = 150ms;
        await(DesktopCapture::init(api()));
    }

private Q_SLOTS:
    // The same in-memory store serves the whole run, so tests can read its items and toggle
    // refusesRemovals directly.
    void initTestCase() { provideMemoryStores(store); }

    // Seeds the token in both the API client and the store under lm_token, so the app-level tests
    // start signed in. Registers empty profile and device replies so open() always completes;
    // tests that call on() again for the same method and path expect the later reply to take over.
    void init()
    {
        DesktopCapture::_reset();
        server = std::make_unique<FakeServer>();
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
        store->items.insert(u"lm_token"_s, u"tok"_s);
        server->on("GET", u"/v1/class/profile/me"_s).reply(200, R"({"profile":{}})");
        server->on("GET", u"/v1/xiaozhi/device/mine"_s).reply(200, R"({"devices":[]})");
    }

    void cleanup()
    {
        // The screen goes first, while the server still exists for any request it still has
        // pending.
        scope.reset();
        screen = nullptr;
        DesktopCapture::_reset();
        server.reset();
    }

    // ---- loading

    void showsTheEngineChoiceChipsAndKeyHint_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("hint");
        QTest::addColumn<QStringList>("chips");
        // Expects DeepL selected in both boxes, a key hint that includes the masked key, and one
        // chip per listed engine marked by availability.
        QTest::newRow("a stored key shows masked") << storedKey << u"DeepL"_s << u"DeepL"_s
                                                   << u"Đang dùng key sk-…abcd"_s
                                                   << QStringList{u"auto ✓"_s, u"deepl ✗"_s};
        QTest::newRow("no key") << noKey << u"⚡ Tự động (khuyến nghị)"_s << u"— Không dùng key riêng —"_s
                                << u"Dán API key riêng…"_s << QStringList{u"auto ✓"_s};
        // Missing members fall back to the automatic engine and no provider, an empty provider
        // string counts as none, and no engines list means no chips.
        QTest::newRow("members missing, empty provider")
            << QByteArray(R"({"settings":{"byoProvider":""}})") << u"⚡ Tự động (khuyến nghị)"_s
            << u"— Không dùng key riêng —"_s << u"Dán API key riêng…"_s << QStringList{};
    }
    void showsTheEngineChoiceChipsAndKeyHint()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, engine);
        QFETCH(QString, provider);
        QFETCH(QString, hint);
        QFETCH(QStringList, chips);
        open(answer);
        // The page being the current face means loading finished without error.
        QCOMPARE(screen->faces()->currentWidget(), screen->page());
        QCOMPARE(screen->engineBox()->currentText(), engine);
        QCOMPARE(screen->providerBox()->currentText(), provider);
        QCOMPARE(screen->keyField()->placeholderText(), hint);
        // The key field hides its text whether or not a key is stored.
        QCOMPARE(screen->keyField()->echoMode(), QLineEdit::Password);
        QStringList shown;
        // Only QWidget children are read, so the chip row's layout object, which is also a child,
        // is skipped.
        for (auto* c : screen->engineChips()->children())
            if (auto* w = qobject_cast<QWidget*>(c))
                shown << w->accessibleName();
        QCOMPARE(shown, chips);
    }

    void aFailedLoadShowsTheErrorAndRetryBringsThePage()
    {
        server->on("GET", u"/v1/settings"_s).reply(500, R"({"error":"internal"})");
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        screen = new SettingsScreen;
        layout->addWidget(screen);
        scope->show();
        // A 500 reply becomes a fixed error message, not the server's error code.
        QTRY_COMPARE(screen->loadError(), std::optional(u"Không tải được cài đặt."_s));
        QVERIFY(screen->faces()->currentWidget() != screen->page());
        QVERIFY(textsIn(screen->faces()->currentWidget()).contains(u"Không tải được cài đặt."_s));
        // A failed settings load does not go on to request the device list.
        QCOMPARE(hits("GET", u"/v1/xiaozhi/device/mine"_s), 0);

        // The 300 ms delay keeps the retry in flight, so the loading state can be checked right
        // after the click.
        server->on("GET", u"/v1/settings"_s).reply(200, noKey).delay(300ms);
        click(u"Thử lại"_s);
        // The error is cleared as soon as the retry starts, not when its answer arrives.
        QVERIFY(!screen->loadError());
        QVERIFY(screen->faces()->currentWidget() != screen->page()); // loading until the answer
        QTRY_COMPARE(screen->faces()->currentWidget(), screen->page());
    }

    // The screen is deleted while its settings request is held for 200 ms; after waiting past
    // that, no device request shows the late answer was dropped.
    void aLateAnswerAfterClosingIsIgnored()
    {
        server->on("GET", u"/v1/settings"_s).reply(200, noKey).delay(200ms);
        auto* s = new SettingsScreen;
        s->show();
        delete s;
        QTest::qWait(400);
        QCOMPARE(hits("GET", u"/v1/xiaozhi/device/mine"_s), 0);
    }

    // ---- engine and own key

    void savingSendsTheChoiceAndTheKeyOnlyWhenTyped_data()
    {
        // engine and provider are item indexes reached by pressing Down from Home. The expected
        // bodies show the engine box order auto, libretranslate, google, deepl (0 to 3) and the
        // provider box order none, deepl, google (0 to 2).
        QTest::addColumn<int>("engine");
        QTest::addColumn<int>("provider");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("body");
        // Engine 3 is deepl and provider 1 is deepl; an empty key leaves byoKey out of the body
        // entirely, so the stored key stays.
        QTest::newRow("empty key keeps the stored one")
            << 3 << 1 << u""_s << QByteArray(R"({"preferredEngine":"deepl","byoProvider":"deepl"})");
        QTest::newRow("white space only counts as empty")
            << 0 << 2 << u"   "_s << QByteArray(R"({"preferredEngine":"auto","byoProvider":"google"})");
        QTest::newRow("typed key is trimmed")
            << 2 << 2 << u"  AIzaKey123 "_s
            << QByteArray(R"({"preferredEngine":"google","byoProvider":"google","byoKey":"AIzaKey123"})");
        // Provider index 0 is the no-key entry, sent as an explicit null.
        QTest::newRow("no own key sends null")
            << 1 << 0 << u""_s << QByteArray(R"({"preferredEngine":"libretranslate","byoProvider":null})");
    }
    void savingSendsTheChoiceAndTheKeyOnlyWhenTyped()
    {
        QFETCH(int, engine);
        QFETCH(int, provider);
        QFETCH(QString, typed);
        QFETCH(QByteArray, body);
        open(storedKey);
        server->on("PATCH", u"/v1/settings"_s).reply(200, storedKey);
        // Keyboard presses change the box as a user would; Home first makes the Down count an
        // absolute index.
        QTest::keyClick(screen->engineBox(), Qt::Key_Home);
        for (int i = 0; i < engine; ++i)
            QTest::keyClick(screen->engineBox(), Qt::Key_Down);
        QTest::keyClick(screen->providerBox(), Qt::Key_Home);
        for (int i = 0; i < provider; ++i)
            QTest::keyClick(screen->providerBox(), Qt::Key_Down);
        screen->keyField()->setText(typed);
        QCOMPARE(hits("PATCH", u"/v1/settings"_s), 0); // choosing only changes the screen
        click(u"Lưu cài đặt"_s);
        QTRY_COMPARE(hits("PATCH", u"/v1/settings"_s), 1);
        // The whole body must match, so a byoKey member sent for an empty or blank field fails the
        // row.
        QCOMPARE(last("PATCH", u"/v1/settings"_s).json(), object(body));

        QTRY_COMPARE(screen->engineStatus(), u"✓ Đã lưu cài đặt engine."_s);
        // A successful save empties the key field and triggers a second settings load, after which
        // the page is shown and the saved message is still visible.
        QVERIFY(screen->keyField()->text().isEmpty());
        QTRY_COMPARE(hits("GET", u"/v1/settings"_s), 2);
        QCOMPARE(screen->faces()->currentWidget(), screen->page());
        QVERIFY(textsIn(screen).contains(u"✓ Đã lưu cài đặt engine."_s));
    }

    void anEngineTheListDoesNotOfferIsKeptOnSave()
    {
        // An engine that is not in the engines list is still shown by its raw id.
        open(R"({"settings":{"preferredEngine":"dictionary"},"engines":[]})");
        QCOMPARE(screen->engineBox()->currentText(), u"dictionary"_s);
        server->on("PATCH", u"/v1/settings"_s).reply(200, noKey);
        click(u"Lưu cài đặt"_s);
        QTRY_COMPARE(hits("PATCH", u"/v1/settings"_s), 1);
        // Saving without touching the box sends that unlisted id back unchanged.
        QCOMPARE(last("PATCH", u"/v1/settings"_s).json().value(u"preferredEngine"_s).toString(), u"dictionary"_s);
    }

    void aFailedSaveKeepsTheTypedKey()
    {
        open(storedKey);
        server->on("PATCH", u"/v1/settings"_s).reply(500, R"({"error":"internal"})");
        screen->keyField()->setText(u"sk-new-key"_s);
        click(u"Lưu cài đặt"_s);
        // On failure the typed key is kept so it can be saved again, and the count of 1 shows
        // settings were not reloaded.
        QTRY_COMPARE(screen->engineStatus(), u"⚠️ Lưu thất bại, thử lại."_s);
        QCOMPARE(screen->keyField()->text(), u"sk-new-key"_s);
        QCOMPARE(hits("GET", u"/v1/settings"_s), 1);
    }

    // ---- profile

    void profileFillsTheFieldsByTheirTextForm()
    {
        // Strings and the number are shown as text; a null parentName and a missing parentPhone
        // both become empty fields.
        server->on("GET", u"/v1/class/profile/me"_s)
            .reply(200, R"({"profile":{"fullName":"Nguyễn An","age":7,"phone":"0901","parentName":null}})");
        open();
        QTRY_COMPARE(screen->profileField(SettingsScreen::fullName)->text(), u"Nguyễn An"_s);
        QCOMPARE(screen->profileField(SettingsScreen::age)->text(), u"7"_s);
        QCOMPARE(screen->profileField(SettingsScreen::phone)->text(), u"0901"_s);
        QCOMPARE(screen->profileField(SettingsScreen::parentName)->text(), QString());
        QCOMPARE(screen->profileField(SettingsScreen::parentPhone)->text(), QString());
    }

    // Rows pin the rule: after trimming, only a whole number from 3 to 99 inclusive is sent; 2,
    // 100, letters, empty text and 7.5 all become null.
    void theAgeIsSentOnlyWithinThreeToNinetyNine_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QJsonValue>("sent");
        const QJsonValue null(QJsonValue::Null);
        QTest::newRow("2") << u"2"_s << null;
        QTest::newRow("3") << u"3"_s << QJsonValue(3);
        QTest::newRow("99") << u"99"_s << QJsonValue(99);
        QTest::newRow("100") << u"100"_s << null;
        QTest::newRow("abc") << u"abc"_s << null;
        QTest::newRow("empty") << u""_s << null;
        QTest::newRow("spaces around") << u" 12 "_s << QJsonValue(12);
        QTest::newRow("a fraction") << u"7.5"_s << null;
    }
    void theAgeIsSentOnlyWithinThreeToNinetyNine()
    {
        QFETCH(QString, typed);
        QFETCH(QJsonValue, sent);
        // Tests the pure helper directly, without a screen.
        QCOMPARE(detail::profileAge(typed), sent);
    }

    void savingTheProfileSendsTrimmedTextsAndReportsTheOutcome()
    {
        open();
        // The 200 ms delay keeps the save in flight so the in-progress status can be checked right
        // after the click.
        server->on("PUT", u"/v1/class/profile/me"_s).reply(200, R"({"ok":true})").delay(200ms);
        screen->profileField(SettingsScreen::fullName)->setText(u"  Trần Bảo "_s);
        screen->profileField(SettingsScreen::age)->setText(u"100"_s);
        screen->profileField(SettingsScreen::phone)->setText(u"0901 234 567"_s);
        screen->profileField(SettingsScreen::parentName)->setText(u"Trần Hoa"_s);
        click(u"Lưu hồ sơ"_s);
        QCOMPARE(screen->profileStatus(), u"Đang lưu…"_s);
        QTRY_COMPARE(screen->profileStatus(), u"✓ Đã lưu"_s);
        // Expects the name trimmed, inner spaces in the phone kept, age 100 sent as null, and the
        // untouched parentPhone sent as an empty string, not null.
        QCOMPARE(last("PUT", u"/v1/class/profile/me"_s).json(),
                 object(R"({"fullName":"Trần Bảo","age":null,"phone":"0901 234 567","parentName":"Trần Hoa",
                           "parentPhone":""})"));

        // A later 400 reply moves the status to the error text, so the status tracks each save.
        server->on("PUT", u"/v1/class/profile/me"_s).reply(400, R"({"error":"invalid_profile"})");
        click(u"Lưu hồ sơ"_s);
        QTRY_COMPARE(screen->profileStatus(), u"Lỗi, thử lại"_s);
    }

    // An engine save also reloads the profile. The test expects the field edited in the meantime
    // to keep its text while an untouched field takes the new value: phone goes from 1 to 2 and
    // the edited full name stays.
    void reloadingAfterAnEngineSaveKeepsUnsavedProfileEdits()
    {
        server->on("GET", u"/v1/class/profile/me"_s).reply(200, R"({"profile":{"fullName":"An","phone":"1"}})");
        open();
        QTRY_COMPARE(screen->profileField(SettingsScreen::fullName)->text(), u"An"_s);
        screen->profileField(SettingsScreen::fullName)->setText(u"Nguyễn Thu An"_s);
        server->on("GET", u"/v1/class/profile/me"_s).reply(200, R"({"profile":{"fullName":"An","phone":"2"}})");
        server->on("PATCH", u"/v1/settings"_s).reply(200, noKey);
        click(u"Lưu cài đặt"_s);
        QTRY_COMPARE(hits("GET", u"/v1/class/profile/me"_s), 2);
        QTRY_COMPARE(screen->profileField(SettingsScreen::phone)->text(), u"2"_s);
        QCOMPARE(screen->profileField(SettingsScreen::fullName)->text(), u"Nguyễn Thu An"_s);
    }

    // ---- desktop shortcuts

    void theWarningShowsOnlyWhenNeitherShortcutRegistered_data()
    {
        // refused lists the shortcut letters the fake desktop refuses to register; marks is the
        // expected per-shortcut summary in the diagnostics line.
        QTest::addColumn<QString>("refused");
        QTest::addColumn<bool>("warned");
        QTest::addColumn<QString>("marks");
        QTest::newRow("both registered") << u""_s << false << u"T: ✓ · S: ✓"_s;
        QTest::newRow("only S registered") << u"T"_s << false << u"T: ✗ · S: ✓"_s;
        // The warning appears only when both T and S are refused; one refusal alone shows no
        // warning.
        QTest::newRow("neither registered") << u"TS"_s << true << u"T: ✗ · S: ✗"_s;
    }
    void theWarningShowsOnlyWhenNeitherShortcutRegistered()
    {
        QFETCH(QString, refused);
        QFETCH(bool, warned);
        QFETCH(QString, marks);
        // Data rows share the fixture member, so each row replaces it to drop the previous row's
        // refusals.
        desktop = FakeDesktop{};
        desktop.provide();
        for (QChar k : refused)
            desktop.shortcuts->refuse.insert(k, u"đã bị chương trình khác chiếm"_s);
        // Capture must be initialised before open(), so the screen reads the final registration
        // state.
        startCapture();
        open();
        QCOMPARE(screen->shortcutWarning() != nullptr, warned);
        if (screen->shortcutWarning())
            QVERIFY(screen->shortcutWarning()->text().startsWith(u"⚠️ Phím tắt có thể bị Unikey/EVKey"_s));
        // The line shows the diagnostics text with a prefix; QChar::LineSeparator is turned back
        // into newlines before comparing with the diagnostics string.
        QCOMPARE(screen->diagnosticsLine()->text().replace(QChar::LineSeparator, u'\n'),
                 u"🔧 "_s + DesktopCapture::diagnostics());
        QVERIFY2(screen->diagnosticsLine()->text().contains(marks),
                 qPrintable(screen->diagnosticsLine()->text()));
    }

    void theButtonsRunTheClipboardPipeline()
    {
        desktop = FakeDesktop{};
        desktop.provide();
        startCapture();
        // The fake clipboard text is what the clipboard button picks up, and it reaches the server
        // as a translate request.
        desktop.clipboard->value = u"hello"_s;
        server->on("POST", u"/v1/translate"_s).reply(200, R"({"translation":"xin chào"})");
        open();
        click(u"Dịch clipboard"_s);
        QTRY_COMPARE(hits("POST", u"/v1/translate"_s), 1);
    }

    // ---- devices

    void thePairingCodeRule_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("sent"); // empty: refused without a request
        // Rows pin the rule: after trimming, 4 to 8 digits only; inner spaces, letters, empty text
        // and fewer than four digits are refused before any request.
        QTest::newRow("three digits") << u"123"_s << QString();
        QTest::newRow("four digits") << u"1234"_s << u"1234"_s;
        QTest::newRow("six digits, spaces around") << u" 123456 "_s << u"123456"_s;
        QTest::newRow("eight digits") << u"12345678"_s << u"12345678"_s;
        // Nine typed digits arrive as eight, because the field keeps at most eight characters.
        QTest::newRow("nine typed: the field keeps eight") << u"123456789"_s << u"12345678"_s;
        QTest::newRow("a space between") << u"123 456"_s << QString();
        QTest::newRow("a letter") << u"12a456"_s << QString();
        QTest::newRow("empty") << u""_s << QString();
    }
    void thePairingCodeRule()
    {
        QFETCH(QString, typed);
        QFETCH(QString, sent);
        open();
        server->on("POST", u"/v1/xiaozhi/device/bind"_s).reply(200, R"({"ok":true})");
        // Typing key by key goes through the field's input handling, as a user's typing would.
        QTest::keyClicks(screen->codeField(), typed);
        click(u"Liên kết"_s);
        // A refused code shows its warning at once; the short wait confirms that no bind request
        // follows.
        if (sent.isEmpty()) {
            QCOMPARE(screen->deviceStatus(), u"⚠️ Nhập mã 6 số board đọc."_s);
            QTest::qWait(50);
            QCOMPARE(hits("POST", u"/v1/xiaozhi/device/bind"_s), 0);
            return;
        }
        QTRY_COMPARE(hits("POST", u"/v1/xiaozhi/device/bind"_s), 1);
        // The body carries only the code, trimmed.
        QCOMPARE(last("POST", u"/v1/xiaozhi/device/bind"_s).json(), QJsonObject({{u"code"_s, sent}}));
    }

    // Only 200 and 400 get their own messages; 409, 429 and a dropped connection (status 0) share
    // the generic failure text.
    void pairingReportsItsOutcome_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("paired") << 200 << u"✓ Đã liên kết! Tắt/bật board — Lumo sẽ chào đúng tên bạn."_s;
        QTest::newRow("wrong or expired code") << 400 << u"⚠️ Mã không đúng hoặc đã hết hạn."_s;
        QTest::newRow("someone else's board") << 409 << u"⚠️ Liên kết thất bại, thử lại."_s;
        QTest::newRow("too many tries") << 429 << u"⚠️ Liên kết thất bại, thử lại."_s;
        QTest::newRow("no connection") << 0 << u"⚠️ Liên kết thất bại, thử lại."_s;
    }
    void pairingReportsItsOutcome()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        open();
        // The route reference is kept so the row can either drop the connection or reply with the
        // row's status.
        auto& route = server->on("POST", u"/v1/xiaozhi/device/bind"_s);
        if (status == 0)
            route.drop();
        else
            route.reply(status, status == 200 ? R"({"ok":true})" : R"({"error":"invalid_code"})");
        // The device list now holds one board, so a reload after a successful pairing shows up as
        // one row.
        server->on("GET", u"/v1/xiaozhi/device/mine"_s)
            .reply(200, R"({"devices":[{"deviceId":"board-a1","name":"Loa phòng khách"}]})");
        screen->codeField()->setText(u"123456"_s);
        click(u"Liên kết"_s);
        QTRY_COMPARE(screen->deviceStatus(), message);
        QVERIFY(textsIn(screen).contains(screen->deviceStatus()));
        // Success empties the code field and reloads the list; failure keeps the code for another
        // try and leaves the device list requested only once.
        if (status == 200) {
            QVERIFY(screen->codeField()->text().isEmpty());
            QTRY_COMPARE(screen->deviceRows().size(), 1);
        } else {
            QCOMPARE(screen->codeField()->text(), u"123456"_s);
            QCOMPARE(hits("GET", u"/v1/xiaozhi/device/mine"_s), 1);
        }
    }

    // The first row shows its name and the nameless second row shows only its deviceId. Removal
    // sends at once, with no confirmation step.
    void devicesAreListedByNameOrIdAndRemovedWithoutAsking()
    {
        server->on("GET", u"/v1/xiaozhi/device/mine"_s)
            .reply(200, R"({"devices":[{"deviceId":"board-a1","name":"Loa phòng khách"},{"deviceId":"board-b2"}]})");
        open();
        QTRY_COMPARE(screen->deviceRows().size(), 2);
        QVERIFY(textsIn(screen->deviceRows()[0]).contains(u"Loa phòng khách"_s));
        QCOMPARE(textsIn(screen->deviceRows()[1]), QStringList{u"board-b2"_s});

        // A refused removal leaves the row and says nothing.
        server->on("POST", u"/v1/xiaozhi/device/unbind"_s).reply(404, R"({"error":"not_found"})");
        // Row 1 is board-b2, the row without a name.
        buttonIn(screen->deviceRows()[1], u"Gỡ"_s)->click();
        QTRY_COMPARE(hits("POST", u"/v1/xiaozhi/device/unbind"_s), 1);
        QTest::qWait(50);
        // After a 404 the row stays and no device status is set.
        QCOMPARE(screen->deviceRows().size(), 2);
        QCOMPARE(screen->deviceStatus(), QString());

        server->on("POST", u"/v1/xiaozhi/device/unbind"_s).reply(200, R"({"ok":true})");
        server->on("GET", u"/v1/xiaozhi/device/mine"_s)
            .reply(200, R"({"devices":[{"deviceId":"board-a1","name":"Loa phòng khách"}]})");
        // A successful removal reloads the list, which now returns only board-a1.
        buttonIn(screen->deviceRows()[1], u"Gỡ"_s)->click();
        QTRY_COMPARE(screen->deviceRows().size(), 1);
        // The unbind body carries only the deviceId.
        QCOMPARE(last("POST", u"/v1/xiaozhi/device/unbind"_s).json(), QJsonObject({{u"deviceId"_s, u"board-b2"_s}}));
    }

    // ---- closing and signing out

    void closingReleasesTheTypedTexts()
    {
        open();
        // The QPointer and spy are taken before deletion, so the spy records a textChanged emitted
        // while the screen is destroyed.
        QPointer<QLineEdit> key = screen->keyField();
        screen->keyField()->setText(u"sk-secret"_s);
        screen->codeField()->setText(u"123456"_s);
        QSignalSpy cleared(key.data(), &QLineEdit::textChanged);
        delete screen;
        screen = nullptr;
        QVERIFY(!cleared.isEmpty());
        // The last emission carries empty text, meaning the typed key was cleared on close.
        QCOMPARE(cleared.last().at(0).toString(), QString());
    }

    // The whole application, signed in, with only the settings section real.
    static std::unique_ptr<LumoApp> settingsApp()
    {
        // Every section is a blank widget except index 8, which the shell must treat as the
        // settings section for openSettings to find it.
        SectionFactories f;
        for (int i = 0; i < sectionCount; ++i)
            f[i] = [] { return new QWidget; };
        f[8] = [] { return new SettingsScreen; };
        auto app = std::make_unique<LumoApp>(f);
        app->resize(900, 800);
        app->show();
        return app;
    }
    // Its settings screen, loaded.
    static QPointer<SettingsScreen> openSettings(LumoApp& app)
    {
        // Returns null on timeout, so the caller's QVERIFY fails instead of dereferencing a
        // missing shell.
        if (!QTest::qWaitFor([&] { return app.shell() && app.shell()->isLoggedIn(); }))
            return nullptr;
        app.shell()->select(8);
        QPointer<SettingsScreen> s = qobject_cast<SettingsScreen*>(app.shell()->sectionView(8));
        // s is checked inside the wait as well, since the screen could be destroyed while waiting.
        if (!s || !QTest::qWaitFor([&] { return s && s->settings().has_value(); }))
            return nullptr;
        return s;
    }

    void signingOutShowsTheLoginViewInANewShell()
    {
        server->on("GET", u"/v1/settings"_s).reply(200, noKey);
        // These tests use the whole app, so the standalone scope from other tests is dropped.
        scope.reset();
        const auto owned = settingsApp();
        LumoApp& app = *owned;
        QPointer<SettingsScreen> s = openSettings(app);
        QVERIFY(s);
        QPointer<RootShell> oldShell = app.shell();
        CaptureResult shown;
        shown.text = u"hello"_s;
        shown.translation = u"xin chào"_s;
        // A visible popup result is set so the test can check that signing out clears it.
        capturePopup().setValue(shown);
        buttonIn(s, u"Đăng xuất"_s)->click();
        // The settings screen goes away with the old shell; a new shell boots into the login view,
        // and the token is gone from both the store and the API client.
        QTRY_VERIFY(!s);
        QVERIFY(!capturePopup().value());
        QVERIFY(!oldShell);
        QVERIFY(app.shell());
        QTRY_VERIFY(!app.shell()->isBooting());
        QVERIFY(!app.shell()->isLoggedIn());
        QVERIFY(app.shell()->loginView());
        QVERIFY(!store->items.contains(u"lm_token"_s));
        QVERIFY(!api().token);
    }

    // A keyring that refuses to delete (locked) must not leave the learner signed in, now or
    // at the next start: the session is ended on the server instead, and the learner is told.
    void aSignInTheKeyringKeepsIsEndedOnTheServer()
    {
        // The logout route answers so that ending the session on the server succeeds.
        server->on("GET", u"/v1/settings"_s).reply(200, noKey);
        server->on("POST", u"/v1/auth/logout"_s).reply(200, R"({"ok":true})");
        scope.reset();
        const auto owned = settingsApp();
        LumoApp& app = *owned;
        QPointer<SettingsScreen> s = openSettings(app);
        QVERIFY(s);
        // The token is copied before sign-out clears it, to match it against the logout request's
        // header.
        const QString token = *api().token;
        // With removals refused, the token cannot be deleted from the store, so sign-out has to
        // end the session on the server.
        store->refusesRemovals = true;
        buttonIn(s, u"Đăng xuất"_s)->click();
        QTRY_VERIFY(!s);
        QTRY_VERIFY(!app.shell()->isBooting());
        QVERIFY(app.shell()->loginView());
        QVERIFY(!api().token);
        bool ended = false;
        // Passes only if some logout request carried the old token as a Bearer Authorization
        // header.
        for (const auto& r : server->requests())
            ended = ended || (r.path == u"/v1/auth/logout"_s && r.header("Authorization") == "Bearer " + token.toUtf8());
        QVERIFY(ended);
        // A notice on the app window must tell the learner they were signed out.
        QVERIFY(Notice::current(&app));
        QVERIFY(Notice::current(&app)->text().startsWith(u"Đã đăng xuất."_s));
        // The store is shared by every test through initTestCase, so the refusal is switched off
        // again here.
        store->refusesRemovals = false;
    }
};

// QTEST_MAIN creates the application object and runs every private slot; the moc include is needed
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(SettingsScreenTest)
#include "settings_screen_test.moc"
