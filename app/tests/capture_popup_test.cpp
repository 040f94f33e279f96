// The capture popup above the application's content: what each result shows,
// closing, replacing in place, and saving the word with every message.

#include "api.h"
#include "platform/capture_popup.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"

#include <QFrame>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The texts a person sees in the popup, top to bottom.
QStringList visibleTexts(const QWidget* root)
{
    // Walks every descendant widget in findChildren order and keeps the text of labels and push
    // buttons, so the expected lists in the tests depend on the popup creating its widgets top to
    // bottom; labels or buttons with empty text are skipped.
    QStringList out;
    for (const QWidget* w : root->findChildren<QWidget*>()) {
        // Visibility is checked against the window, not the widget's own flag, so a label the
        // popup hides (an empty IPA, the save button for a sentence) is left out even though it
        // still exists as a child.
        if (!w->isVisibleTo(root->window()))
            continue;
        if (auto* l = qobject_cast<const QLabel*>(w); l && !l->text().isEmpty())
            out << l->text();
        else if (auto* b = qobject_cast<const QPushButton*>(w); b && !b->text().isEmpty())
            out << b->text();
    }
    return out;
}

QPushButton* saveButton(const QWidget* root)
{
    // Matched by its label and visibility, so the button counts as absent both when the popup
    // never builds it and when it is built but hidden.
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->text() == u"Lưu để học"_s && b->isVisibleTo(root->window()))
            return b;
    return nullptr;
}

CaptureResult word(QString source = u"clipboard"_s)
{
    // The term carries spaces at both ends; the tests expect "resilient" both on screen and in the
    // saved request body, so the popup trims it. In the results these tests build, the fourth
    // field is true exactly when a save button is expected to appear.
    return {u" resilient "_s, u"kiên cường"_s, u"/rɪˈzɪliənt/"_s, true, source, std::nullopt};
}

} // namespace

class CapturePopupTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Passed to the popup host as a reference, so it must outlive the host; cleanup destroys the
    // scope that parents the host first.
    std::unique_ptr<Api> client;
    std::unique_ptr<ThemeScope> scope;
    // Owned by the scope through its layout, not by the test, so it is deleted when the scope is
    // reset.
    CapturePopupHost* host = nullptr;
    QWidget* page = nullptr;
    // Counts calls of the close callback handed to the host, to check that each way of closing
    // reports exactly once.
    int dismissed = 0;

    // Null whenever no popup is shown; the tests use this to tell whether the popup layer exists.
    detail::PopupLayer* layer() const { return host->layer(); }

private Q_SLOTS:
    void init()
    {
        // The popup value is shared across the application, so it is cleared before and after each
        // test; otherwise a result left by one test would open a popup in the next.
        capturePopup().setValue(std::nullopt);
        server = std::make_unique<FakeServer>();
        auto creds = std::make_shared<MemoryCredentialStore>();
        // A stored token, presumably so the save request is sent as a signed-in user.
        creds->items[u"lm_token"_s] = u"tok"_s;
        client = std::make_unique<Api>(server->baseUrl(), creds, std::make_shared<MemoryPreferenceStore>());
        scope = std::make_unique<ThemeScope>();
        page = new QLabel(u"Trang đang mở"_s);
        dismissed = 0;
        host = new CapturePopupHost(*client, page, [this] { ++dismissed; }, scope.get());
        auto* l = new QVBoxLayout(scope.get());
        l->setContentsMargins(0, 0, 0, 0);
        l->addWidget(host);
        scope->resize(900, 700);
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
    }

    void cleanup()
    {
        capturePopup().setValue(std::nullopt);
        // Teardown goes in the reverse of creation: the widgets first, then the client they were
        // built on, then the server the client talks to.
        scope.reset();
        client.reset();
        server.reset();
    }

    void shownAboveThePageAndClosed_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("close button") << u"button"_s;
        QTest::newRow("click on the scrim") << u"scrim"_s;
    }
    void shownAboveThePageAndClosed()
    {
        QFETCH(QString, how);
        QVERIFY(!layer());
        capturePopup().setValue(word());
        QVERIFY(layer());
        // The layer fills the whole host, so clicks anywhere outside the card land on the layer's
        // scrim.
        QCOMPARE(layer()->geometry(), host->rect());
        QVERIFY(page->isVisible());
        const QRect card = layer()->card()->geometry();
        QCOMPARE(card.width(), detail::PopupLayer::maxCardWidth);
        // In a 900 px window the card is at its maximum width and centred, so its middle equals
        // half the host's width.
        QCOMPARE(card.left() + card.width() / 2, host->width() / 2);
        QVERIFY(card.top() < 60);

        // A click on the card itself does not close it.
        QTest::mouseClick(layer(), Qt::LeftButton, {}, card.center());
        QVERIFY(capturePopup().value());

        if (how == u"button"_s) {
            auto* close = layer()->findChild<QPushButton*>(u"CapturePopupClose"_s);
            QCOMPARE(close->toolTip(), u"Đóng"_s);
            close->click();
        } else {
            // A point 40 px below the card's bottom edge is on the scrim, not the card, so this
            // click closes the popup.
            QTest::mouseClick(layer(), Qt::LeftButton, {}, QPoint(card.center().x(), card.bottom() + 40));
        }
        QVERIFY(!capturePopup().value());
        QCOMPARE(dismissed, 1);
        // The layer may be removed later than the value is cleared, so this waits with QTRY rather
        // than checking immediately.
        QTRY_VERIFY(!layer());
        QVERIFY(page->isVisible());
    }

    void narrowWindowKeepsTheCardInside()
    {
        scope->resize(360, 600);
        capturePopup().setValue(word());
        // The resize is applied through events, so the card's new geometry is awaited; at 360 px
        // the card must shrink below its maximum width to keep a margin on both sides.
        QTRY_VERIFY(layer()->card()->geometry().right() < host->width());
        QVERIFY(layer()->card()->geometry().left() > 0);
    }

    void whatEachResultShows_data()
    {
        QTest::addColumn<CaptureResult>("result");
        QTest::addColumn<QStringList>("texts");
        QTest::newRow("word from the clipboard")
            << word()
            << QStringList{u"Dịch từ clipboard"_s, u"resilient"_s, u"/rɪˈzɪliənt/"_s, u"kiên cường"_s, u"Lưu để học"_s};
        QTest::newRow("sentence: no save button")
            << CaptureResult{u"give up"_s, u"từ bỏ"_s, std::nullopt, false, u"clipboard"_s, std::nullopt}
            << QStringList{u"Dịch từ clipboard"_s, u"give up"_s, u"từ bỏ"_s};
        // An IPA given as an empty string is hidden just as a missing one is.
        QTest::newRow("screen word, empty ipa hidden")
            << CaptureResult{u"Resilient"_s, u"kiên cường"_s, u""_s, true, u"screen"_s, std::nullopt}
            << QStringList{u"Dịch từ màn hình"_s, u"Resilient"_s, u"kiên cường"_s, u"Lưu để học"_s};
        // When the result carries an error, only the source header and the error text show; the
        // term, meaning, IPA and save button are all suppressed.
        QTest::newRow("error only")
            << CaptureResult{u"resilient"_s, u"x"_s, u"/x/"_s, true, u"screen"_s, u"Không chụp/OCR được màn hình."_s}
            << QStringList{u"Dịch từ màn hình"_s, u"Không chụp/OCR được màn hình."_s};
    }
    void whatEachResultShows()
    {
        QFETCH(CaptureResult, result);
        QFETCH(QStringList, texts);
        capturePopup().setValue(result);
        QCOMPARE(visibleTexts(layer()), texts);
    }

    void markupIsShownAsItWasCopied()
    {
        // Labels must use plain text format so that tags and entities in copied text are shown
        // literally rather than rendered as rich text.
        const QString copied = u"<b>Note</b>: <img src=\"/etc/hostname\"> & more"_s;
        capturePopup().setValue(CaptureResult{copied, u"<i>chào</i>"_s, std::nullopt, false, u"clipboard"_s, std::nullopt});
        int shownPlain = 0;
        for (auto* l : layer()->findChildren<QLabel*>())
            if ((l->text() == copied || l->text() == u"<i>chào</i>"_s) && l->textFormat() == Qt::PlainText)
                ++shownPlain;
        QCOMPARE(shownPlain, 2);
        QCOMPARE(visibleTexts(layer()), (QStringList{u"Dịch từ clipboard"_s, copied, u"<i>chào</i>"_s}));
    }

    void longTextCutAtFourLines()
    {
        QString text;
        // 80 repeats of a 25-character phrase give 2000 characters; a cut at four lines must leave
        // well under a quarter of that, ending in an ellipsis.
        for (int i = 0; i < 80; ++i)
            text += u"several words that go on "_s;
        capturePopup().setValue(CaptureResult{text, u"dài"_s, std::nullopt, false, u"clipboard"_s, std::nullopt});
        const QStringList shown = visibleTexts(layer());
        // Index 1 is the term, right after the source header.
        QVERIFY(shown.value(1).endsWith(u"…"_s));
        QVERIFY(shown.value(1).size() < text.size() / 4);
    }

    void saveWord_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("sourceType");
        QTest::addColumn<QString>("message");
        QTest::newRow("clipboard, new") << u"clipboard"_s << 200 << QByteArray(R"({"id":1,"deduped":false})")
                                        << u"clipboard"_s << u"✓ Đã lưu — sẽ nhắc ôn lại!"_s;
        QTest::newRow("screen, new, no deduped member") << u"screen"_s << 201 << QByteArray(R"({"id":1})")
                                                        << u"ocr"_s << u"✓ Đã lưu — sẽ nhắc ôn lại!"_s;
        QTest::newRow("already saved") << u"clipboard"_s << 200 << QByteArray(R"({"id":1,"deduped":true})")
                                       << u"clipboard"_s << u"✓ Đã có trong sổ từ"_s;
        QTest::newRow("deduped as text is not true")
            << u"clipboard"_s << 200 << QByteArray(R"({"deduped":"true"})") << u"clipboard"_s
            << u"✓ Đã lưu — sẽ nhắc ôn lại!"_s;
        QTest::newRow("refused") << u"screen"_s << 500 << QByteArray(R"({"error":"db"})") << u"ocr"_s
                                 << u"⚠️ Lưu thất bại, thử lại."_s;
    }
    void saveWord()
    {
        QFETCH(QString, source);
        QFETCH(int, status);
        QFETCH(QByteArray, answer);
        QFETCH(QString, sourceType);
        QFETCH(QString, message);
        // The 150 ms delay keeps the request pending long enough to observe the button disabled
        // while the save runs.
        server->on("POST", u"/v1/vocab"_s).reply(status, answer).delay(150ms);
        capturePopup().setValue(word(source));
        QPushButton* save = saveButton(layer());
        QVERIFY(save);
        save->click();
        // The button is disabled during the request and enabled again once the answer arrives, for
        // success and failure alike.
        QVERIFY(!save->isEnabled());
        QTRY_VERIFY(save->isEnabled());
        QVERIFY(visibleTexts(layer()).contains(message));
        // A save never closes the popup, whatever the answer.
        QVERIFY(capturePopup().value()); // stays open

        const QJsonObject body = server->requests().last().json();
        // The body has the trimmed term, and the source "screen" is sent as sourceType "ocr".
        QCOMPARE(body, (QJsonObject{{u"term"_s, u"resilient"_s}, {u"meaningVi"_s, u"kiên cường"_s},
                                    {u"ipa"_s, u"/rɪˈzɪliənt/"_s}, {u"sourceType"_s, sourceType}}));
    }

    void saveWithoutIpaSendsNull()
    {
        server->on("POST", u"/v1/vocab"_s).reply(200, R"({"deduped":false})");
        capturePopup().setValue(CaptureResult{u"Resilient"_s, u"kiên cường"_s, std::nullopt, true, u"screen"_s, std::nullopt});
        saveButton(layer())->click();
        QTRY_COMPARE(server->requests().size(), 1);
        const QJsonObject body = server->requests().last().json();
        // A missing IPA is sent as an explicit JSON null rather than left out.
        QVERIFY(body.contains(u"ipa"_s) && body.value(u"ipa"_s).isNull());
    }

    void saveAnswerAfterCloseIsDropped()
    {
        // The 200 ms delay lets the popup be closed while the save is still pending.
        auto& route = server->on("POST", u"/v1/vocab"_s).reply(200, R"({"deduped":false})").delay(200ms);
        capturePopup().setValue(word());
        saveButton(layer())->click();
        capturePopup().setValue(std::nullopt);
        QTRY_COMPARE(route.hits(), 1);
        // Gives the late answer time to be handled, so the checks below show that it reopens
        // nothing.
        QTest::qWait(100);
        QVERIFY(!layer());
        QVERIFY(!capturePopup().value());
    }

    void newResultReplacesInPlace()
    {
        // The first word's answer arrives 200 ms after the click, well inside the 400 ms wait
        // below, after the popup already shows the second result.
        server->on("POST", u"/v1/vocab"_s).reply(200, R"({"deduped":true})").delay(200ms);
        capturePopup().setValue(word());
        auto* first = layer();
        saveButton(first)->click();
        capturePopup().setValue(CaptureResult{u"give up"_s, u"từ bỏ"_s, std::nullopt, false, u"clipboard"_s, std::nullopt});
        // A new result reuses the open layer instead of building another one.
        QCOMPARE(layer(), first);
        QTest::qWait(400); // the first word's answer arrives
        QCOMPARE(visibleTexts(layer()), (QStringList{u"Dịch từ clipboard"_s, u"give up"_s, u"từ bỏ"_s}));
        // The save status from the first word's answer must not appear on the second word.
        QVERIFY(layer()->status().isEmpty());
    }

    void replacedContentStaysBelowThePopup()
    {
        capturePopup().setValue(word());
        auto* next = new QLabel(u"Trang mới"_s);
        host->setChild(next);
        QVERIFY(layer());
        // After the host's content is replaced, the widget under the centre is still not the new
        // page, so the popup stays stacked above it.
        QCOMPARE(host->childAt(host->rect().center()) == next, false);
    }
};

QTEST_MAIN(CapturePopupTest)
#include "capture_popup_test.moc"
