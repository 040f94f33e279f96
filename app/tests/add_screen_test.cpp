// The add-word panel: translate-and-save with its messages, what a failure
// leaves in the field, Enter while busy, and the OCR of a picked picture.

#include "api.h"
#include "main_p.h"
#include "platform/services/registry.h"
#include "screens/add_screen.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/styled_text.h"

#include <QApplication>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

// Each test slot runs against a fresh fake server, a fresh fake image picker and an AddScreen
// inside a ThemeScope. init builds them in that order and cleanup tears them down, so no request,
// picture or message carries over between rows.
class AddScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Shared with the platform registry, which hands the same picker to the screen. The test keeps
    // its own pointer to set `next` and `failing` and to read `asked`.
    std::shared_ptr<FakeImagePicker> picker;
    std::unique_ptr<ThemeScope> scope;
    // Owned by the scope's layout, so resetting `scope` deletes it. The raw pointer is only
    // reassigned by the next init.
    AddScreen* add = nullptr;

    // A request counts when its path without the query equals `path`. The bool comparison adds 0
    // or 1, so one translate post and one vocab post give count("/v1/vocab") == 1.
    int count(const QString& path) const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.pathWithoutQuery() == path;
        return n;
    }

    // Goes through the same route as a user: the text is put into the field and Return is pressed
    // there. Whether anything is sent is left to the screen.
    void type(const QString& text)
    {
        add->field()->setText(text);
        QTest::keyClick(add->field(), Qt::Key_Return);
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        picker = std::make_shared<FakeImagePicker>();
        // Cleared first so only this test's picker answers the "images" request.
        platform::registry().clear();
        platform::registry().provide<platform::ImagePicker>(picker, u"images"_s);
        // The global client talks to the fake server with a token already set, so no sign-in step
        // is needed.
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
        scope = std::make_unique<ThemeScope>();
        auto* l = new QVBoxLayout(scope.get());
        add = new AddScreen;
        l->addWidget(add);
        // Showing the scope and waiting until it is exposed makes the later isVisible checks on
        // the message label and the progress bar meaningful.
        scope->resize(560, 400);
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
    }

    // The scope, and with it the screen, goes before the server it talks to.
    void cleanup()
    {
        scope.reset();
        server.reset();
    }

    void fieldHasTheFocusWhenThePanelOpens()
    {
        // Focus is only reported for the active window, so the window is activated first.
        // QTRY_COMPARE then retries until the field has focus or the wait runs out.
        scope->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(scope.get()));
        QTRY_COMPARE(QApplication::focusWidget(), add->field());
    }

    // A null string and a string of spaces only. Both must count as blank, so the input is judged
    // after trimming.
    void blankFieldSendsNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("empty") << QString();
        QTest::newRow("spaces") << u"   "_s;
    }

    void blankFieldSendsNothing()
    {
        QFETCH(QString, text);
        type(text);
        // Gives a stray request time to reach the server before the list is checked for being
        // empty.
        QTest::qWait(50);
        QVERIFY(server->requests().isEmpty());
        QVERIFY(!add->busy());
    }

    // Each row holds the translate reply, the vocab reply and the message shown for them. The
    // third row sends "deduped" as the string "true", and it still gets the saved message: only a
    // boolean true counts as already present.
    void saveMessages_data()
    {
        QTest::addColumn<QByteArray>("translation");
        QTest::addColumn<QByteArray>("saved");
        QTest::addColumn<QString>("message");
        QTest::newRow("new word") << QByteArray(R"({"translation":"kiên cường","ipa":"/rɪˈzɪliənt/"})")
                                  << QByteArray(R"({"id":5,"deduped":false})")
                                  << u"✓ Đã lưu \"resilient\" = kiên cường. Sẽ nhắc ôn lại!"_s;
        QTest::newRow("already there") << QByteArray(R"({"translation":"kiên cường"})")
                                       << QByteArray(R"({"id":5,"deduped":true})")
                                       << u"\"resilient\" đã có trong sổ từ."_s;
        QTest::newRow("deduped only when true") << QByteArray(R"({"translation":"kiên cường"})")
                                                << QByteArray(R"({"deduped":"true"})")
                                                << u"✓ Đã lưu \"resilient\" = kiên cường. Sẽ nhắc ôn lại!"_s;
    }

    void saveMessages()
    {
        QFETCH(QByteArray, translation);
        QFETCH(QByteArray, saved);
        QFETCH(QString, message);
        server->on("POST", u"/v1/translate"_s).reply(200, translation);
        server->on("POST", u"/v1/vocab"_s).reply(200, saved);
        // The padded input must reach both requests trimmed to "resilient".
        type(u"  resilient "_s);
        QTRY_COMPARE(add->message(), message);
        QVERIFY(!add->busy());
        // On success the field is cleared and the message label is shown.
        QCOMPARE(add->field()->text(), QString());
        QVERIFY(add->messageLabel()->isVisible());

        const auto& reqs = server->requests();
        QCOMPARE(reqs.size(), 2);
        QCOMPARE(reqs[0].json(), (QJsonObject{{u"text"_s, u"resilient"_s}, {u"mode"_s, u"word"_s}}));
        // The expected vocab body is built from the row's translate reply. meaningVi is copied
        // from "translation", and ipa is added only when the reply has one, so only the "new word"
        // row expects an ipa key.
        QJsonObject body{{u"term"_s, u"resilient"_s}, {u"sourceType"_s, u"manual"_s}};
        const QJsonObject tr = QJsonDocument::fromJson(translation).object();
        body[u"meaningVi"_s] = tr.value(u"translation"_s);
        if (tr.contains(u"ipa"_s))
            body[u"ipa"_s] = tr.value(u"ipa"_s);
        QCOMPARE(reqs[1].json(), body);
    }

    void failureKeepsTheText_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The two rows differ only in status, so the message depends on the status and not on the
        // error body: 503 has its own text, while 500 gets the general one.
        QTest::newRow("translation refused") << 500 << u"Không lưu được từ, thử lại."_s;
        QTest::newRow("maintenance") << 503 << u"Máy chủ đang bảo trì tính năng này. Thử lại sau."_s;
    }

    void failureKeepsTheText()
    {
        QFETCH(int, status);
        QFETCH(QString, message);
        server->on("POST", u"/v1/translate"_s).reply(status, R"({"error":"engine_down"})");
        type(u"resilient"_s);
        QTRY_COMPARE(add->message(), message);
        // After a failure the typed word stays in the field, no vocab save follows and the save
        // button is usable again.
        QCOMPARE(add->field()->text(), u"resilient"_s);
        QCOMPARE(count(u"/v1/vocab"_s), 0);
        QVERIFY(add->saveButton()->isEnabled());
    }

    void enterWhileBusyDoesNothing()
    {
        // The 200 ms delay keeps the translate request open, so the screen is still busy when the
        // second Return and the click arrive.
        server->on("POST", u"/v1/translate"_s).reply(200, R"({"translation":"mèo"})").delay(200ms);
        server->on("POST", u"/v1/vocab"_s).reply(200, R"({"id":1})");
        type(u"cat"_s);
        // Busy is already true right after type returns, because the request is in flight; both
        // buttons are disabled and the progress bar is shown.
        QVERIFY(add->busy());
        QVERIFY(!add->saveButton()->isEnabled());
        QVERIFY(!add->ocrButton()->isEnabled());
        QVERIFY(add->progress()->isVisible());
        QTest::keyClick(add->field(), Qt::Key_Return);
        QTest::mouseClick(add->saveButton(), Qt::LeftButton);
        QTRY_VERIFY(!add->busy());
        // Neither the extra Return nor the click sent a second translate request.
        QCOMPARE(count(u"/v1/translate"_s), 1);
        QVERIFY(!add->progress()->isVisible());
    }

    void ocrOfAPicture_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        // The rows cover a reply with text and translation, a reply with no translation (the
        // message ends right after the arrow) and a 500 reply with the OCR error message.
        QTest::newRow("read") << QByteArray(R"({"text":"Hello world","translation":"Xin chào thế giới"})") << 200
                              << u"OCR: \"Hello world\" → Xin chào thế giới"_s;
        QTest::newRow("no translation") << QByteArray(R"({"text":"Hello"})") << 200 << u"OCR: \"Hello\" → "_s;
        QTest::newRow("refused") << QByteArray(R"({"error":"ocr_failed"})") << 500 << u"OCR lỗi, thử lại."_s;
    }

    void ocrOfAPicture()
    {
        QFETCH(QByteArray, answer);
        QFETCH(int, status);
        QFETCH(QString, message);
        server->on("POST", u"/v1/ocr"_s).reply(status, answer);
        const QByteArray png("\x89PNG\r\n\x1a\n-picture-bytes", 22);
        // The next pick returns this path and these bytes. Their base64 form must appear in the
        // request.
        picker->next = platform::PickedImage{u"/tmp/shot.png"_s, png};
        // Set beforehand so the test can show that OCR leaves the field alone.
        add->field()->setText(u"typed"_s);
        QTest::mouseClick(add->ocrButton(), Qt::LeftButton);
        QTRY_COMPARE(add->message(), message);
        QVERIFY(!add->busy());
        // Exactly one request, the OCR post: no translate or vocab call follows it.
        QCOMPARE(server->requests().size(), 1);
        // JPEG prefix whatever the picture's own format.
        QCOMPARE(server->requests().first().json(),
                 (QJsonObject{{u"imageBase64"_s, u"data:image/jpeg;base64,"_s + QString::fromLatin1(png.toBase64())},
                              {u"translateTo"_s, u"vi"_s}}));
        // Shown only: neither the field nor the wordbook changes.
        QCOMPARE(add->field()->text(), u"typed"_s);
        QCOMPARE(count(u"/v1/vocab"_s), 0);
    }

    void cancelledOrUnreadablePicture()
    {
        // A failed translate first puts a message on screen, so a cancelled pick can be shown to
        // leave it unchanged.
        server->on("POST", u"/v1/translate"_s).reply(500, R"({"error":"x"})");
        type(u"cat"_s);
        QTRY_VERIFY(!add->message().isEmpty());
        const QString before = add->message();
        QTest::mouseClick(add->ocrButton(), Qt::LeftButton); // cancelled: next is empty
        QTest::qWait(50);
        // `asked` counts calls to the picker; 1 shows the click reached it even though nothing
        // came back.
        QCOMPARE(picker->asked, 1);
        QCOMPARE(add->message(), before);
        QVERIFY(!add->busy());
        QCOMPARE(count(u"/v1/ocr"_s), 0);

        // A picker that fails shows the OCR error message without any OCR request being sent.
        picker->failing = true;
        QTest::mouseClick(add->ocrButton(), Qt::LeftButton);
        QTRY_COMPARE(add->message(), u"OCR lỗi, thử lại."_s);
        QCOMPARE(count(u"/v1/ocr"_s), 0);
    }

    void sheetHoldsThePanelUnderItsHeading()
    {
        detail::AddSheet sheet;
        // The sheet's first QLabel is its heading, and screen() returns the AddScreen it holds.
        QCOMPARE(sheet.findChild<QLabel*>()->text(), u"Thêm từ"_s);
        QVERIFY(sheet.screen());
        QCOMPARE(sheet.screen()->field()->placeholderText(), u"ví dụ: resilient"_s);
        // Shown as "Dịch & Lưu": the ampersand is not taken for a mnemonic.
        QCOMPARE(sheet.screen()->saveButton()->text(), u"Dịch && Lưu"_s);
    }
};

QTEST_MAIN(AddScreenTest)
#include "add_screen_test.moc"
