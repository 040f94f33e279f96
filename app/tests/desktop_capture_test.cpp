// The desktop controller against fake desktop services and a FakeServer:
// start-up with its time limits, both pipelines, the window brought back,
// and the tray.

#include "api.h"
#include "platform/capture_popup.h"
#include "platform/desktop_capture_io.h"
#include "platform/desktop_capture_io_p.h"
#include "support/await.h"
#include "support/fake_desktop.h"
#include "support/fake_server.h"
#include "support/fake_services.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QTest>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Expected popup error when the clipboard holds no usable text; the clipboard failure rows share
// it, so a change of wording is made in one place.
const QString emptyClipboard =
    u"Clipboard trống. Hãy copy (Ctrl+C) đoạn cần dịch rồi nhấn Ctrl+Shift+T."_s;
// Expected popup error for any translate request that fails, whether the server answers 500 or
// 401.
const QString failedTranslation = u"Dịch thất bại. Kiểm tra máy chủ/đăng nhập."_s;
// Expected popup error for every screen failure row: a capture error, an OCR refusal, or an OCR
// answer that is not a JSON object.
const QString failedScreen = u"Không chụp/OCR được màn hình."_s;

} // namespace

namespace lumo {
char* toString(const CaptureResult& r)
{
    // The placeholders %1 to %6 are filled in order across three arg calls, and the non-string
    // isWord goes through its own call between the two groups of strings.
    return QTest::toString(u"{text=%1 translation=%2 ipa=%3 isWord=%4 source=%5 error=%6}"_s
                               .arg(r.text, r.translation, r.ipa.value_or(u"<none>"_s))
                               .arg(r.isWord)
                               .arg(r.source, r.error.value_or(u"<none>"_s)));
}
} // namespace lumo

// Each test slot gets a new FakeServer, Api client and FakeDesktop from init. DesktopCapture keeps
// static state, so init and cleanup both call _reset to keep one test's registrations and results
// out of the next.
class DesktopCaptureTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Built in init against the server's base URL with a stored token. startFast hands it to
    // DesktopCapture::init, and initSetsUpTrayAndBothShortcuts checks that the controller keeps
    // this same pointer.
    std::unique_ptr<Api> client;
    // Replaced in init and then provide() is called on it before any test starts DesktopCapture.
    // Tests steer each case by changing its shortcuts, tray, wm, clipboard and capture members
    // directly.
    FakeDesktop desktop;

    // Lowers each start-up time limit to 150 ms before init, so cases that hang a fake finish
    // quickly. The diagnostics texts in initFailures_data quote this 150 ms, so the two must
    // change together.
    void startFast()
    {
        DesktopCapture::limits.windowManager = 150ms;
        DesktopCapture::limits.unregister = 150ms;
        DesktopCapture::limits.registerShortcut = 150ms;
        await(DesktopCapture::init(*client));
    }

    // Returns what the capture popup holds, or a default-constructed CaptureResult when it holds
    // nothing, so QCOMPARE never dereferences an empty optional. The static keeps the returned
    // reference valid after the call.
    const CaptureResult& shown()
    {
        static const CaptureResult none;
        const auto& v = capturePopup().value();
        return v ? *v : none;
    }

private Q_SLOTS:
    // The order matters: the controller is reset and the popup cleared first, and the FakeDesktop
    // is replaced and provided last, after the client exists.
    void init()
    {
        DesktopCapture::_reset();
        capturePopup().setValue(std::nullopt);
        server = std::make_unique<FakeServer>();
        auto creds = std::make_shared<MemoryCredentialStore>();
        // Stored under lm_token so the client starts with a token; the "signed out" row gets its
        // 401 from the server reply, not from a missing token.
        creds->items[u"lm_token"_s] = u"tok"_s;
        client = std::make_unique<Api>(server->baseUrl(), creds, std::make_shared<MemoryPreferenceStore>());
        // A fresh FakeDesktop drops every hang, refusal and recorded call left by the previous
        // test.
        desktop = FakeDesktop{};
        desktop.provide();
    }

    // The controller is reset before the client is destroyed, because DesktopCapture::client()
    // still points at it until then.
    void cleanup()
    {
        DesktopCapture::_reset();
        client.reset();
        server.reset();
    }

    // ---- start-up

    void initSetsUpTrayAndBothShortcuts()
    {
        desktop.shortcuts->shortcuts.insert(u'X', {}); // left over from an earlier run
        startFast();
        QCOMPARE(DesktopCapture::client(), client.get());
        QCOMPARE(DesktopCapture::trayOk, std::optional(true));
        QCOMPARE(DesktopCapture::clipHotkeyOk, std::optional(true));
        QCOMPARE(DesktopCapture::shotHotkeyOk, std::optional(true));
        QCOMPARE(DesktopCapture::hotkeysOk, std::optional(true));
        QVERIFY(!DesktopCapture::lastError);
        // With nothing failing, diagnostics shows the shortcut header and a tick for T, S and the
        // tray, with no last-error line.
        QCOMPARE(DesktopCapture::diagnostics(), u"Tổ hợp: Ctrl+Shift+T / Ctrl+Shift+S · T: ✓ · S: ✓ · Khay: ✓"_s);

        QCOMPARE(desktop.shortcuts->unregisterCalls, 1);
        // Only S and T remain, so the stray X was cleared by the single unregister call before
        // init registered its own shortcuts.
        QCOMPARE(desktop.shortcuts->shortcuts.keys(), (QList<QChar>{u'S', u'T'}));
        const auto t = desktop.shortcuts->shortcuts.value(u'T');
        const auto s = desktop.shortcuts->shortcuts.value(u'S');
        QVERIFY(t.control && t.shift && s.control && s.shift);
        // Each registration id must be a lowercase version-4 UUID: the third group starts with 4
        // and the fourth with 8, 9, a or b. The two ids must also differ.
        static const QRegularExpression uuid4(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QVERIFY2(uuid4.match(t.id).hasMatch(), qPrintable(t.id));
        QVERIFY(uuid4.match(s.id).hasMatch());
        QVERIFY(t.id != s.id);

        // The icon is a Qt resource path, and QFile::exists confirms that the resource is built
        // into the test binary.
        QCOMPARE(desktop.tray->icon, u":/assets/tray_icon.png"_s);
        QVERIFY(QFile::exists(desktop.tray->icon));
        QCOMPARE(desktop.tray->toolTip, u"Lumo — Dịch mọi lúc"_s);
        // Flattens the menu into "key=label" strings, with an empty key drawn as a dash for a
        // separator, so the whole order is checked in one comparison.
        QStringList menu;
        for (const auto& item : desktop.tray->items)
            menu << (item.key.isEmpty() ? u"—"_s : item.key + u"="_s + item.label);
        QCOMPARE(menu, (QStringList{u"show=Mở Lumo"_s, u"—"_s, u"clip=Dịch clipboard  (Ctrl+Shift+T)"_s,
                                    u"shot=Chụp & dịch màn hình  (Ctrl+Shift+S)"_s, u"—"_s,
                                    u"quit=Thoát Lumo"_s}));
        // Once the tray is up, closing the window is held back. The window-hiding and quit tests
        // build on this.
        QVERIFY(desktop.wm->preventClose);
    }

    // Each row names one failure to inject and the exact diagnostics text expected. A hang shows
    // as a timeout that quotes the 150 ms limit, a refusal passes on the fake's message, and the
    // last-error line keeps only the latest error.
    void initFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::addColumn<QString>("diagnostics");
        const QString head = u"Tổ hợp: Ctrl+Shift+T / Ctrl+Shift+S · "_s;
        QTest::newRow("S times out, T fine")
            << u"hang S"_s
            << head + u"T: ✓ · S: ✗ · Khay: ✓\nLỗi gần nhất: hotkey S: quá thời gian chờ (150 ms)"_s;
        QTest::newRow("T taken by another program")
            << u"refuse T"_s
            << head + u"T: ✗ · S: ✓ · Khay: ✓\nLỗi gần nhất: hotkey T: đã bị chương trình khác chiếm"_s;
        QTest::newRow("window manager hangs")
            << u"hang wm"_s
            << head + u"T: ✓ · S: ✓ · Khay: ✓\nLỗi gần nhất: windowManager: quá thời gian chờ (150 ms)"_s;
        QTest::newRow("no tray host")
            << u"tray icon"_s << head + u"T: ✓ · S: ✓ · Khay: ✗\nLỗi gần nhất: tray: no tray host"_s;
        // A hung unregister is waited out without an error, and both shortcuts still register
        // afterwards.
        QTest::newRow("unregistering hangs: ignored")
            << u"hang unregister"_s << head + u"T: ✓ · S: ✓ · Khay: ✓"_s;
        // T is registered before S, so S's error replaces T's as the last error.
        QTest::newRow("both refused, the later error kept")
            << u"refuse both"_s
            << head + u"T: ✗ · S: ✗ · Khay: ✓\nLỗi gần nhất: hotkey S: đã bị chương trình khác chiếm"_s;
    }
    // The failure string picks which fake misbehaves; any other value leaves every fake working.
    void initFailures()
    {
        QFETCH(QString, failure);
        QFETCH(QString, diagnostics);
        const QString taken = u"đã bị chương trình khác chiếm"_s;
        if (failure == u"hang S"_s)
            desktop.shortcuts->hang << u'S';
        else if (failure == u"refuse T"_s)
            desktop.shortcuts->refuse.insert(u'T', taken);
        else if (failure == u"refuse both"_s)
            desktop.shortcuts->refuse = {{u'T', taken}, {u'S', taken}};
        else if (failure == u"hang wm"_s)
            desktop.wm->hangInit = true;
        else if (failure == u"tray icon"_s)
            desktop.tray->failAt = u"icon"_s;
        else if (failure == u"hang unregister"_s)
            desktop.shortcuts->hangUnregister = true;
        startFast();
        QCOMPARE(DesktopCapture::diagnostics(), diagnostics);
        // hotkeysOk stays true when only one shortcut fails, and is false only when both are
        // refused.
        QCOMPARE(DesktopCapture::hotkeysOk, std::optional(failure != u"refuse both"_s));
        if (failure == u"tray icon"_s) {
            // A tray failure leaves trayOk as nullopt rather than false, and then closing the
            // window is not held back.
            QVERIFY(!DesktopCapture::trayOk);  // left unset, not false
            QVERIFY(!desktop.wm->preventClose); // closing closes as usual
        }
    }

    void diagnosticsBeforeInitMarksEverythingMissing()
    {
        // Before init every flag is unset, and each unset flag reads as a cross.
        QCOMPARE(DesktopCapture::diagnostics(), u"Tổ hợp: Ctrl+Shift+T / Ctrl+Shift+S · T: ✗ · S: ✗ · Khay: ✗"_s);
    }

    // ---- clipboard

    void looksLikeWord_data()
    {
        // A word is one run of at most 40 characters after trimming, with no inner whitespace of
        // any kind (space, tab or no-break space). Hyphens and apostrophes may sit inside a word.
        // Empty or blank text is not a word.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("word");
        QTest::newRow("word") << u"resilient"_s << true;
        QTest::newRow("padded word") << u"  resilient \n"_s << true;
        QTest::newRow("hyphenated") << u"well-known"_s << true;
        QTest::newRow("apostrophe") << u"don't"_s << true;
        QTest::newRow("two words") << u"give up"_s << false;
        QTest::newRow("tab inside") << u"give\tup"_s << false;
        QTest::newRow("no-break space inside") << u"give\u00A0up"_s << false;
        // 40 is the longest length accepted and 41 is rejected, so the limit lies between these
        // two rows.
        QTest::newRow("40 characters") << QString(40, u'a') << true;
        QTest::newRow("41 characters") << QString(41, u'a') << false;
        QTest::newRow("empty") << QString() << false;
        QTest::newRow("spaces only") << u"   "_s << false;
    }
    void looksLikeWord()
    {
        QFETCH(QString, text);
        QFETCH(bool, word);
        // The private helper is tested directly. Its result also picks the request mode, "word" or
        // "sentence", in clipboardTranslated.
        QCOMPARE(DesktopCapture::_looksLikeWord(text), word);
    }

    // The clipboard text is trimmed before it is sent. A word goes out with mode "word", and a
    // phrase or over-long text goes out with "sentence". An ipa is kept only when the reply has it
    // as a string. A reply without "translation" still shows, with an empty translation and no
    // error.
    void clipboardTranslated_data()
    {
        QTest::addColumn<QString>("clipboard");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("mode");
        QTest::addColumn<bool>("isWord");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<std::optional<QString>>("ipa");
        QTest::newRow("word")
            << u"  resilient\n"_s << QByteArray(R"({"translation":"kiên cường","ipa":"/rɪˈzɪliənt/"})")
            << u"word"_s << true << u"kiên cường"_s << std::optional(u"/rɪˈzɪliənt/"_s);
        QTest::newRow("phrase")
            << u"give up"_s << QByteArray(R"({"translation":"từ bỏ"})") << u"sentence"_s << false
            << u"từ bỏ"_s << std::optional<QString>();
        QTest::newRow("41 characters")
            << QString(41, u'a') << QByteArray(R"({"translation":"?"})") << u"sentence"_s << false << u"?"_s
            << std::optional<QString>();
        QTest::newRow("no translation member")
            << u"resilient"_s << QByteArray(R"({"ipa":null})") << u"word"_s << true << QString()
            << std::optional<QString>();
    }
    void clipboardTranslated()
    {
        QFETCH(QString, clipboard);
        QFETCH(QByteArray, answer);
        QFETCH(QString, mode);
        QFETCH(bool, isWord);
        QFETCH(QString, translation);
        QFETCH(std::optional<QString>, ipa);
        // The route answers with the row's raw JSON and is set up before startFast.
        server->on("POST", u"/v1/translate"_s).reply(200, answer);
        startFast();
        desktop.clipboard->value = clipboard;
        await(DesktopCapture::translateClipboard());

        // The last request the FakeServer recorded is the translate call, and its JSON body must
        // carry the trimmed text and the chosen mode.
        const auto body = server->requests().last().json();
        QCOMPARE(body.value(u"text"_s).toString(), clipboard.trimmed());
        QCOMPARE(body.value(u"mode"_s).toString(), mode);
        // The popup result has source "clipboard", isWord from the word test, and no error.
        const CaptureResult expected{clipboard.trimmed(), translation, ipa, isWord, u"clipboard"_s, std::nullopt};
        QCOMPARE(shown(), expected);
    }

    // Pressing T in the fake runs the same pipeline as translateClipboard. QTRY_COMPARE is needed
    // because the press returns before the reply is handled.
    void shortcutStartsClipboardPipeline()
    {
        server->on("POST", u"/v1/translate"_s).reply(200, R"({"translation":"kiên cường"})");
        startFast();
        desktop.clipboard->value = u"resilient"_s;
        desktop.shortcuts->press(u'T');
        QTRY_COMPARE(shown().translation, u"kiên cường"_s);
    }

    // An empty or blank clipboard, with non-text given as nullopt, fails before any request and
    // shows empty text. A 500 or 401 reply shows the trimmed text with the translation failure
    // message. In both cases the translation is empty and isWord is false.
    void clipboardEmptyOrFailed_data()
    {
        QTest::addColumn<std::optional<QString>>("clipboard");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("error");
        QTest::newRow("no text (an image)") << std::optional<QString>() << 200 << QString() << emptyClipboard;
        QTest::newRow("whitespace") << std::optional(u" \n\t"_s) << 200 << QString() << emptyClipboard;
        QTest::newRow("server error") << std::optional(u" resilient "_s) << 500 << u"resilient"_s
                                      << failedTranslation;
        QTest::newRow("signed out") << std::optional(u"give up"_s) << 401 << u"give up"_s << failedTranslation;
    }
    void clipboardEmptyOrFailed()
    {
        QFETCH(std::optional<QString>, clipboard);
        QFETCH(int, status);
        QFETCH(QString, text);
        QFETCH(QString, error);
        server->on("POST", u"/v1/translate"_s).reply(status, R"({"error":"boom"})");
        startFast();
        desktop.clipboard->value = clipboard;
        await(DesktopCapture::translateClipboard());
        const CaptureResult expected{text, {}, std::nullopt, false, u"clipboard"_s, error};
        QCOMPARE(shown(), expected);
        // A request is sent exactly when the expected text is not empty.
        QCOMPARE(server->requests().size(), text.isEmpty() ? 0 : 1);
    }

    // Before init both pipelines return at once: nothing is shown, no request is sent and no
    // capture path is recorded.
    void pipelinesDoNothingBeforeInit()
    {
        desktop.clipboard->value = u"resilient"_s;
        desktop.capture->image = QByteArray("png");
        await(DesktopCapture::translateClipboard());
        await(DesktopCapture::translateScreen());
        QVERIFY(!capturePopup().value());
        QVERIFY(server->requests().isEmpty());
        QVERIFY(desktop.capture->paths.isEmpty());
    }

    // ---- the window

    void hiddenWindowResurfacesOnTopAndFocused()
    {
        server->on("POST", u"/v1/translate"_s).reply(200, R"({"translation":"kiên cường"})");
        startFast();
        // The fake's close button only hides the window, because close is held back; the window
        // must not be destroyed.
        desktop.wm->pressClose();
        QTRY_VERIFY(!desktop.wm->visible);
        QVERIFY(!desktop.wm->destroyed);
        desktop.wm->calls.clear();
        desktop.clipboard->value = u"resilient"_s;
        await(DesktopCapture::translateClipboard());
        // A hidden window comes back in this order: put on top, then shown, then focused.
        QCOMPARE(desktop.wm->calls, (QStringList{u"top:1"_s, u"show"_s, u"focus"_s}));

        // Closing the popup only lets the window leave the top.
        desktop.wm->calls.clear();
        // dismiss only drops the on-top flag, and the window stays visible. QTRY waits for the
        // call to arrive.
        DesktopCapture::dismiss();
        QTRY_COMPARE(desktop.wm->calls, QStringList{u"top:0"_s});
        QVERIFY(desktop.wm->visible);
    }

    // A visible window is not shown again. Even an empty clipboard still puts it on top and
    // focuses it, because the popup appears with its error.
    void visibleWindowIsNotShownAgain()
    {
        startFast();
        desktop.wm->calls.clear();
        await(DesktopCapture::translateClipboard()); // empty clipboard
        QCOMPARE(desktop.wm->calls, (QStringList{u"top:1"_s, u"focus"_s}));
    }

    // ---- screen

    void screenRead_data()
    {
        // The OCR reply gives both the recognised text, which is trimmed, and its translation. Any
        // ipa in the reply is left out of screen results, and isWord follows the trimmed text.
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("translation");
        QTest::addColumn<bool>("isWord");
        QTest::newRow("word") << QByteArray(R"({"text":" Resilient\n","translation":"kiên cường","ipa":"x"})")
                              << u"Resilient"_s << u"kiên cường"_s << true;
        QTest::newRow("sentence") << QByteArray(R"({"text":"Read the text","translation":"Đọc văn bản"})")
                                  << u"Read the text"_s << u"Đọc văn bản"_s << false;
        // When nothing is recognised, the placeholder appears as the translation, not as an error.
        QTest::newRow("nothing recognised") << QByteArray(R"({"text":"","translation":""})") << QString()
                                            << u"(không nhận diện được văn bản)"_s << false;
    }
    void screenRead()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, text);
        QFETCH(QString, translation);
        QFETCH(bool, isWord);
        server->on("POST", u"/v1/ocr"_s).reply(200, answer);
        startFast();
        const QByteArray png("\x89PNG\r\n\x1a\nfake", 12);
        desktop.capture->image = png;
        // The timestamps taken around the call bound the millisecond number the temp file name
        // must carry.
        const qint64 before = QDateTime::currentMSecsSinceEpoch();
        await(DesktopCapture::translateScreen());
        const qint64 after = QDateTime::currentMSecsSinceEpoch();

        const CaptureResult expected{text, translation, std::nullopt, isWord, u"screen"_s, std::nullopt};
        QCOMPARE(shown(), expected);
        const auto body = server->requests().last().json();
        // The image is sent as a data URL, a PNG prefix plus the base64 of the captured bytes, and
        // the translation is asked for in "vi".
        QCOMPARE(body.value(u"imageBase64"_s).toString(), u"data:image/png;base64,"_s + QString::fromLatin1(png.toBase64()));
        QCOMPARE(body.value(u"translateTo"_s).toString(), u"vi"_s);

        // Exactly one temp path is handed to the capture service per screen translation.
        QCOMPARE(desktop.capture->paths.size(), 1);
        const QString path = desktop.capture->paths.first();
        const QFileInfo info(path);
        // The file lies directly in the system temp directory, and both sides are made absolute
        // before they are compared.
        QCOMPARE(info.absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
        static const QRegularExpression name(u"^lm_capture_(\\d+)\\.png$"_s);
        const auto m = name.match(info.fileName());
        QVERIFY2(m.hasMatch(), qPrintable(info.fileName()));
        // The name is lm_capture_<epoch ms>.png, with the number between before and after.
        QVERIFY(m.captured(1).toLongLong() >= before && m.captured(1).toLongLong() <= after);
        QVERIFY(desktop.capture->fileExistedDuringCapture);
        // Made before the capture, for this user's eyes only.
        QVERIFY(desktop.capture->permissionsBeforeCapture.has_value());
        // ReadUser and WriteUser are masked off because QFileDevice reports the current user's
        // bits next to the owner's. What remains must be exactly owner read and write, with no
        // group or other access.
        QCOMPARE(*desktop.capture->permissionsBeforeCapture & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
                 QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // The temp file is removed once the pipeline has finished.
        QVERIFY(!QFile::exists(path));
    }

    // Each row must end with empty text and the screen failure message: the capture service
    // errors, OCR answers 502, or OCR answers a JSON array instead of an object.
    void screenFailures_data()
    {
        QTest::addColumn<QString>("failure");
        QTest::newRow("capture fails") << u"capture"_s;
        QTest::newRow("ocr refused") << u"ocr"_s;
        QTest::newRow("ocr answer not an object") << u"bad"_s;
    }
    void screenFailures()
    {
        QFETCH(QString, failure);
        // Every row except "ocr" gets a 200 array reply, but only the "bad" row reaches it, since
        // "capture" fails before any request.
        if (failure == u"ocr"_s)
            server->on("POST", u"/v1/ocr"_s).reply(502, R"({"error":"ocr_failed"})");
        else
            server->on("POST", u"/v1/ocr"_s).reply(200, R"([1,2])");
        startFast();
        desktop.capture->image = QByteArray("png");
        if (failure == u"capture"_s)
            desktop.capture->error = u"no screen"_s;
        await(DesktopCapture::translateScreen());
        const CaptureResult expected{{}, {}, std::nullopt, false, u"screen"_s, failedScreen};
        QCOMPARE(shown(), expected);
        // paths.value(0) is an empty string when no path was recorded, so the check also holds for
        // that case. Otherwise the temp file must be gone even after a failure.
        QVERIFY(!QFile::exists(desktop.capture->paths.value(0)));
        // The window stays on top while the error popup is shown.
        QVERIFY(desktop.wm->onTop);
    }

    // A reset image stands for a cancelled selection. Nothing is shown, no request is sent, and
    // the window receives no calls at all.
    void cancelledSelectionIsSilent()
    {
        startFast();
        desktop.wm->calls.clear();
        desktop.capture->image.reset();
        await(DesktopCapture::translateScreen());
        QVERIFY(!capturePopup().value());
        QVERIFY(server->requests().isEmpty());
        QVERIFY(desktop.wm->calls.isEmpty());
    }

    // ---- tray

    void trayActions()
    {
        // A primary press brings the window back, and a secondary press opens the menu once.
        // Choosing clip and shot runs the two pipelines, an unknown key does nothing, and "show"
        // runs show and focus even for a visible window.
        server->on("POST", u"/v1/translate"_s).reply(200, R"({"translation":"từ bỏ"})");
        // With no image, the "shot" choice ends at the capture call, yet that call still records
        // one path.
        desktop.capture->image.reset();
        startFast();
        // Marked hidden by hand, so the tray press must show it.
        desktop.wm->visible = false;

        desktop.tray->press();
        QTRY_COMPARE(desktop.wm->calls, (QStringList{u"show"_s, u"focus"_s}));
        desktop.tray->pressSecondary();
        QTRY_COMPARE(desktop.tray->popUps, 1);

        desktop.clipboard->value = u"give up"_s;
        desktop.tray->choose(u"clip"_s);
        QTRY_COMPARE(shown().translation, u"từ bỏ"_s);
        desktop.tray->choose(u"shot"_s);
        QTRY_COMPARE(desktop.capture->paths.size(), 1);
        // An unknown menu key is ignored; the calls list is cleared below before the next check.
        desktop.tray->choose(u"nonsense"_s);

        desktop.wm->calls.clear();
        desktop.wm->visible = true;
        desktop.tray->choose(u"show"_s);
        QTRY_COMPARE(desktop.wm->calls, (QStringList{u"show"_s, u"focus"_s}));
        QVERIFY(!desktop.wm->destroyed);
    }

    // Quit ends the app even though close is held back: preventClose is cleared, and both the
    // window and the tray are destroyed.
    void quitEndsEvenThoughCloseIsHeldBack()
    {
        startFast();
        QVERIFY(desktop.wm->preventClose);
        desktop.tray->choose(u"quit"_s);
        QTRY_VERIFY(desktop.wm->destroyed);
        QVERIFY(!desktop.wm->preventClose);
        QVERIFY(desktop.tray->destroyed);
    }
};

QTEST_MAIN(DesktopCaptureTest)
#include "desktop_capture_test.moc"
