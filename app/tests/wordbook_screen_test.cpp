// The wordbook: filtering, the row texts, the two-pane and pushed layouts on
// either side of the width threshold, deleting (swipe, key, menu) with its
// notices and the reload after a refusal, the load failure, and the keyboard.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/wordbook_screen.h"
#include "screens/wordbook_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/navigator.h"
#include "toolkit/notice.h"
#include "toolkit/refresh_list.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QTest>
#include <QVBoxLayout>
#include <QWheelEvent>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The ids mix a number and a string ("2"), yet the tests below look rows up as "1", "2" and "3",
// so both forms must end up keyed as text. Item 2 has no ipa and item 3 has no meaningVi, which
// the row-text and filter tests depend on.
const QByteArray threeWords = R"({"items":[
  {"id":1,"term":"cat","ipa":"/kæt/","meaningVi":"con mèo"},
  {"id":"2","term":"look up","meaningVi":"tra cứu"},
  {"id":3,"term":"Dog","ipa":"/dɔɡ/"}]})";

// Parses the reply shape the screen receives and returns the "items" array as objects. Malformed
// JSON gives an empty document, so the result is an empty list rather than a failure.
QList<QJsonObject> objects(const QByteArray& json)
{
    QList<QJsonObject> out;
    for (const QJsonValue& v : QJsonDocument::fromJson(json).object().value(u"items"_s).toArray())
        out.push_back(v.toObject());
    return out;
}

// A missing "term" becomes an empty string, so a result list always has one entry per item, in
// input order.
QStringList terms(const QList<QJsonObject>& items)
{
    QStringList out;
    for (const auto& it : items)
        out.push_back(it.value(u"term"_s).toString());
    return out;
}

// A mouse event at `global`, as the window system would deliver it to `w`.
void send(QWidget* w, QEvent::Type type, QPointF global, Qt::MouseButtons buttons)
{
    // For a move, the button that changed is NoButton while `buttons` still carries the held
    // state. For a press or release it is the left button. The local position is derived from
    // `global`, so both always describe the same point.
    QMouseEvent e(type, w->mapFromGlobal(global), global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                  buttons, Qt::NoModifier);
    QApplication::sendEvent(w, &e);
}

// A left-button drag on `w` by (dx, dy), in steps, as a mouse does.
void drag(QWidget* w, double dx, double dy = 1)
{
    // Starts 80% across the widget and 10 px down. With dx = -120 each of the six moves below adds
    // -20, ending at start + (-120, 1).
    const QPointF start = w->mapToGlobal(QPointF(w->width() * 0.8, 10));
    send(w, QEvent::MouseButtonPress, start, Qt::LeftButton);
    for (int i = 1; i <= 6; ++i)
        send(w, QEvent::MouseMove, start + QPointF(dx * i / 6, dy * i / 6), Qt::LeftButton);
    // The release reports no buttons held, which ends the drag at its final offset.
    send(w, QEvent::MouseButtonRelease, start + QPointF(dx, dy), Qt::NoButton);
}

} // namespace

class WordbookScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Created once for the whole class and registered again in every init(), so the reduced-motion
    // flag set in initTestCase() lasts for all tests.
    std::shared_ptr<FakeAccessibility> a11y = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeTextToSpeechFactory> tts;
    std::shared_ptr<FakeHaptics> haptics;
    std::unique_ptr<ThemeScope> scope;
    Navigator* nav = nullptr;
    WordbookScreen* screen = nullptr;

    // Matches on method and on the path without its query string. Each bool adds 0 or 1, so the
    // result is the number of such requests the fake server has received so far.
    int count(const QByteArray& method, const QString& path) const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.method == method && r.pathWithoutQuery() == path;
        return n;
    }

    // The GET route is registered before the screen exists so the first load gets `answer`. The
    // width alone decides between the pushed and the two-pane layout, since the height is fixed at
    // 760.
    void open(int width, const QByteArray& answer = threeWords)
    {
        server->on("GET", u"/v1/vocab"_s).reply(200, answer);
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new WordbookScreen;
        nav = new Navigator(screen);
        layout->addWidget(nav);
        scope->resize(width, 760);
        scope->show();
        // Exposure and activation are awaited so keyboard input and shortcuts sent later reach the
        // window.
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
        scope->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(scope.get()));
        // Returns only after the first load has finished, so every test starts with rows present.
        QTRY_VERIFY(!screen->loading());
    }

    detail::VocabRow* row(const QString& id) const { return screen->list()->row(id); }
    // Yields an empty string while no notice is shown, so QTRY_COMPARE can poll until the expected
    // text appears.
    QString noticeText() const
    {
        auto* n = Notice::current(screen);
        return n ? n->text() : QString();
    }

private Q_SLOTS:
    void initTestCase()
    {
        a11y->reduced = true; // rows slide out at once
    }

    void init()
    {
        // Each test gets a new fake server and new tts and haptics fakes, so recorded requests,
        // made engines and pulses start empty; only a11y is reused.
        server = std::make_unique<FakeServer>();
        platform::registry().clear();
        tts = std::make_shared<FakeTextToSpeechFactory>();
        haptics = std::make_shared<FakeHaptics>();
        platform::registry().provide<platform::Accessibility>(a11y, u"a11y"_s);
        platform::registry().provide<platform::TextToSpeechFactory>(tts, u"tts"_s);
        platform::registry().provide<platform::Haptics>(haptics, u"haptics"_s);
        // Every API call goes to this test's fake server with a fixed token.
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
    }

    void cleanup()
    {
        // The window, and with it the navigator and screen it owns through the layout, is
        // destroyed before the server it talks to.
        scope.reset();
        server.reset();
    }

    void filter_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Expected lists keep server order. For " ", cat matches through the space in "con mèo"
        // and "look up" through its term, while Dog has neither a space nor a meaning.
        QTest::newRow("empty shows all, server order") << QString() << QStringList{u"cat"_s, u"look up"_s, u"Dog"_s};
        QTest::newRow("term, any case") << u"DO"_s << QStringList{u"Dog"_s};
        QTest::newRow("meaning") << u"mèo"_s << QStringList{u"cat"_s};
        QTest::newRow("meaning, upper case") << u"TRA CỨU"_s << QStringList{u"look up"_s};
        QTest::newRow("no accent folding") << u"meo"_s << QStringList{};
        QTest::newRow("spaces are not trimmed") << u" "_s << QStringList{u"cat"_s, u"look up"_s};
        QTest::newRow("absent meaning never matches") << u"con"_s << QStringList{u"cat"_s};
    }

    void filter()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        // Calls the free filter function directly on parsed items, with no screen involved.
        QCOMPARE(terms(detail::filterItems(objects(threeWords), query)), expected);
    }

    void rowsShowTermIpaAndMeaningAndTheHeaderCountsAll()
    {
        open(700);
        // The subtitle counts all loaded words, not only the ones that pass the filter, as the
        // check after "zzz" confirms.
        QCOMPARE(screen->header()->subtitle(), u"3 từ đã lưu"_s);
        // The title is the term, two spaces, then the ipa. Row 2 has no ipa, so its title ends in
        // those two spaces.
        QCOMPARE(row(u"1"_s)->title(), u"cat  /kæt/"_s);
        QCOMPARE(row(u"2"_s)->title(), u"look up  "_s);
        QCOMPARE(row(u"3"_s)->meaning(), QString());

        // Typing into the search field filters at once; with no match, the empty state replaces
        // the rows.
        QTest::keyClicks(screen->list()->searchField(), u"zzz"_s);
        QVERIFY(screen->list()->showsEmpty());
        QCOMPARE(screen->list()->emptyState()->title(), u"Chưa có từ nào"_s);
        QCOMPARE(screen->header()->subtitle(), u"3 từ đã lưu"_s);
    }

    void longMeaningIsCutAfterTwoLines()
    {
        // The meaning is far longer than two lines at a 500 px width.
        const QString meaning = u"một nghĩa rất dài "_s.repeated(30).trimmed();
        open(500, QJsonDocument(QJsonObject{{u"items"_s, QJsonArray{QJsonObject{
                                                 {u"id"_s, 7}, {u"term"_s, u"long"_s}, {u"meaningVi"_s, meaning}}}}})
                      .toJson());
        StyledText* label = row(u"7"_s)->meaningLabel();
        // Laid out within the window, not as wide as the whole text.
        QTRY_VERIFY(label->width() > 0 && label->mapTo(screen, QPoint(label->width(), 0)).x() <= screen->width());
        // Wrapping at the label's actual width must give exactly two lines, the last one cut with
        // an ellipsis.
        const QStringList lines = label->lines(label->width());
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines.last().endsWith(u"…"_s));
        // Polled because the height settles only after layout has run with the final width.
        QTRY_COMPARE(label->height(), label->heightForWidth(label->width()));
    }

    void answerAfterTheScreenClosedIsDropped()
    {
        // Both replies are delayed 200 ms so the screen can be deleted while the load is still in
        // flight.
        server->on("GET", u"/v1/vocab"_s).reply(200, threeWords).delay(200ms);
        server->on("DELETE", u"/v1/vocab/1"_s).reply(500, R"({"error":"x"})").delay(200ms);
        // This local `screen` shadows the member and is shown on its own, with no navigator or
        // theme scope.
        auto* screen = new WordbookScreen;
        screen->show();
        QTRY_COMPARE(server->requests().size(), 1);
        delete screen;
        QTest::qWait(350); // the answer arrives for a screen that is gone
        // Still one request after the late answer: nothing further is sent on behalf of the
        // deleted screen.
        QCOMPARE(server->requests().size(), 1);
    }

    void layoutSwitchesAtTheThreshold_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("twoPane");
        // 839 and 840 bracket the threshold: the test expects two panes from a width of 840
        // upward.
        QTest::newRow("839: list alone") << 839 << false;
        QTest::newRow("840: two panes") << 840 << true;
    }

    void layoutSwitchesAtTheThreshold()
    {
        QFETCH(int, width);
        QFETCH(bool, twoPane);
        open(width);
        QCOMPARE(screen->twoPane(), twoPane);
        QCOMPARE(screen->detailPane()->isVisible(), twoPane);
        if (twoPane) {
            // No selection: the first word is shown, no row is highlighted.
            QCOMPARE(screen->detailPane()->vocab().value(u"term"_s).toString(), u"cat"_s);
            for (auto* r : screen->list()->rows())
                QVERIFY(!r->card()->selected());
            // In two-pane mode the list takes the fixed width the screen publishes.
            QCOMPARE(screen->list()->width(), WordbookScreen::listPaneWidth);
        }

        QTest::mouseClick(row(u"3"_s)->card(), Qt::LeftButton);
        if (twoPane) {
            // In two-pane mode a tap selects in place; no page is pushed.
            QCOMPARE(nav->depth(), 0);
            QCOMPARE(screen->selectedId(), std::optional<QString>(u"3"_s));
            QVERIFY(row(u"3"_s)->card()->selected());
            QCOMPARE(screen->detailPane()->vocab().value(u"term"_s).toString(), u"Dog"_s);
            // The selected word filtered out: the first match is shown instead.
            screen->setQuery(u"look"_s);
            QCOMPARE(screen->detailPane()->vocab().value(u"term"_s).toString(), u"look up"_s);
            // With no match at all, the detail pane shows its empty state instead of a word.
            screen->setQuery(u"qqq"_s);
            QCOMPARE(screen->detailEmptyState()->isVisible(), true);
        } else {
            // In the narrow layout the tap pushes a detail page, awaited with QTRY.
            QTRY_COMPARE(nav->depth(), 1);
            auto* page = qobject_cast<detail::VocabDetail*>(nav->topPage());
            QVERIFY(page);
            QCOMPARE(page->vocab().value(u"term"_s).toString(), u"Dog"_s);
            // The navigator's title label, found by object name, shows the pushed word's term.
            auto* title = nav->findChild<QLabel*>(u"NavigatorTitle"_s);
            QVERIFY(title);
            QCOMPARE(title->text(), u"Dog"_s);
        }
    }

    void wideWindowNarrowedMovesTheDetailToAPage()
    {
        open(1000);
        QVERIFY(screen->twoPane());
        // 1000 → 700 crosses the threshold at runtime; afterwards taps must push pages as in the
        // narrow layout.
        scope->resize(700, 760);
        QTRY_VERIFY(!screen->detailPane()->isVisible());
        QTest::mouseClick(row(u"1"_s)->card(), Qt::LeftButton);
        QTRY_COMPARE(nav->depth(), 1);
    }

    void deleteBySwipe()
    {
        server->on("DELETE", u"/v1/vocab/2"_s).reply(204);
        open(700);
        auto* card = row(u"2"_s)->card();
        // On a 600 px card, for example, this is a 120 px drag to the left.
        drag(card, -card->width() * 0.2); // short: springs back

        QCOMPARE(row(u"2"_s)->offset(), 0.0);
        QCOMPARE(count("DELETE", u"/v1/vocab/2"_s), 0);
        QCOMPARE(nav->depth(), 0); // a drag is not a tap

        // 60% of the width, such as 360 px on a 600 px card, deletes. The row leaves `items()` at
        // once, before the DELETE request is seen.
        drag(card, -card->width() * 0.6);
        QCOMPARE(terms(screen->items()), QStringList({u"cat"_s, u"Dog"_s}));
        QTRY_COMPARE(count("DELETE", u"/v1/vocab/2"_s), 1);
        QTRY_COMPARE(noticeText(), u"Đã xoá \"look up\""_s);
        // Exactly one medium pulse accompanies the swipe delete.
        QCOMPARE(haptics->pulses, QList<platform::Haptics::Pulse>{platform::Haptics::Pulse::medium});
        QCOMPARE(nav->depth(), 0);
    }

    void deletingTheSelectedWordShowsTheFirstMatch()
    {
        server->on("DELETE", u"/v1/vocab/3"_s).reply(204);
        open(1000);
        QTest::mouseClick(row(u"3"_s)->card(), Qt::LeftButton);
        QCOMPARE(screen->detailPane()->vocab().value(u"term"_s).toString(), u"Dog"_s);
        // Delete from the keyboard, with the list focused.
        screen->list()->scroller()->setFocus();
        QTest::keyClick(screen->list()->scroller(), Qt::Key_Delete);
        QTRY_COMPARE(count("DELETE", u"/v1/vocab/3"_s), 1);
        // The selection is cleared, and the detail pane falls back to the first remaining word,
        // "cat".
        QVERIFY(!screen->selectedId());
        QCOMPARE(screen->detailPane()->vocab().value(u"term"_s).toString(), u"cat"_s);
        // The deleted row may either be removed or stay hidden; both are accepted.
        QVERIFY(!screen->list()->row(u"3"_s) || screen->list()->row(u"3"_s)->isHidden());
    }

    void refusedDeleteBringsTheRowBack()
    {
        // The refusal is delayed 150 ms so the optimistic removal can be checked before the server
        // answers.
        server->on("DELETE", u"/v1/vocab/1"_s).reply(500, R"({"error":"boom"})").delay(150ms);
        open(700);
        // The menu's "Xoá" goes the same way.
        QContextMenuEvent menuEvent(QContextMenuEvent::Mouse, QPoint(10, 10), row(u"1"_s)->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(row(u"1"_s)->card(), &menuEvent);
        QMenu* menu = nullptr;
        // The menu may open asynchronously, so the popup is polled and assigned once it is a
        // QMenu.
        QTRY_VERIFY((menu = qApp->activePopupWidget() ? qobject_cast<QMenu*>(qApp->activePopupWidget()) : nullptr));
        QCOMPARE(menu->actions().first()->text(), u"Xoá"_s);
        // Triggering the first action runs the delete; closing the menu afterwards keeps the popup
        // from taking later input.
        menu->actions().first()->trigger();
        menu->close();

        // Gone before the server answers.
        QCOMPARE(terms(screen->items()), QStringList({u"look up"_s, u"Dog"_s}));
        QTRY_COMPARE(count("DELETE", u"/v1/vocab/1"_s), 1);
        QTRY_COMPARE(noticeText(), u"Xoá thất bại — tải lại."_s);
        // Two GETs are expected, the first load and the reload after the refusal, and the reload
        // restores all three words.
        QTRY_COMPARE(count("GET", u"/v1/vocab"_s), 2);
        QTRY_COMPARE(terms(screen->items()), QStringList({u"cat"_s, u"look up"_s, u"Dog"_s}));
        QVERIFY(row(u"1"_s)->isVisible());
    }

    void failedLoadShowsTheErrorAndRetries()
    {
        // open() is not used here because it would register a 200 answer for the same route.
        server->on("GET", u"/v1/vocab"_s).reply(500, R"({"error":"boom"})");
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        screen = new WordbookScreen;
        layout->addWidget(new Navigator(screen));
        scope->resize(700, 700);
        scope->show();
        QTRY_COMPARE(screen->error(), std::optional<QString>(u"Không tải được sổ từ."_s));
        auto* error = qobject_cast<EmptyState*>(screen->errorFace());
        QVERIFY(error && error->isVisible());
        QCOMPARE(error->message(), u"Không tải được sổ từ."_s);

        // The route is answered with 200 from here on, so the retry succeeds.
        server->on("GET", u"/v1/vocab"_s).reply(200, threeWords);
        auto* retry = qobject_cast<QAbstractButton*>(error->action());
        QTest::mouseClick(retry, Qt::LeftButton);
        QTRY_COMPARE(screen->items().size(), 3);
        QVERIFY(!screen->error());
        QVERIFY(screen->list()->isVisible());
    }

    void refreshKeepsTheListWhileItRuns()
    {
        open(700);
        // A delayed answer holding a single new word, so the refreshing state can be seen while it
        // runs.
        server->on("GET", u"/v1/vocab"_s)
            .reply(200, R"({"items":[{"id":9,"term":"new"}]})")
            .delay(200ms);
        screen->list()->scroller()->refresh();
        QTRY_VERIFY(screen->list()->scroller()->refreshing());
        // A refresh is not a load: `loading()` stays false and the old rows remain visible until
        // the answer replaces them.
        QVERIFY(!screen->loading());
        QVERIFY(row(u"1"_s)->isVisible());
        QTRY_COMPARE(terms(screen->items()), QStringList{u"new"_s});
        QTRY_VERIFY(!screen->list()->scroller()->refreshing());
    }

    void pullingTheListDownRefreshes()
    {
        open(700);
        // A straight 180 px pull down on a card refreshes. The second GET proves it, and no page
        // is pushed.
        drag(row(u"1"_s)->card(), 0, 180);
        QTRY_COMPARE(count("GET", u"/v1/vocab"_s), 2);
        QCOMPARE(nav->depth(), 0);
        QTRY_VERIFY(!screen->list()->scroller()->refreshing());

        // On the desktop: turning the wheel further up while at the top.
        auto* card = row(u"1"_s)->card();
        // Two notches of +120 each, wheeled up while the list is already at the top; the test
        // expects a third GET.
        for (int notch = 0; notch < 2; ++notch) {
            QWheelEvent wheel(QPointF(10, 10), card->mapToGlobal(QPointF(10, 10)), QPoint(), QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QApplication::sendEvent(card, &wheel);
        }
        QTRY_COMPARE(count("GET", u"/v1/vocab"_s), 3);
    }

    void keyboardFindsMovesOpensAndSpeaks()
    {
        open(700);
        // Not while a sheet lies above the section.
        auto* sheetField = new QLineEdit;
        // The sheet carries its own line edit; while it is open over the screen, Ctrl+F must not
        // move focus to the search field.
        BottomSheet::show(screen, sheetField);
        QTRY_VERIFY(BottomSheet::openOver(screen));
        QTest::keyClick(screen, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(QApplication::focusWidget() != screen->list()->searchField());
        BottomSheet::close(sheetField);
        QTRY_VERIFY(!BottomSheet::openOver(screen));

        QTest::keyClick(screen, Qt::Key_F, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), screen->list()->searchField());
        QTest::keyClicks(screen->list()->searchField(), u"o"_s); // cat (con mèo), look up, Dog
        for (int i = 0; i < 4; ++i) // the last press stays on the last row
            QTest::keyClick(screen->list()->searchField(), Qt::Key_Down);
        QCOMPARE(screen->currentId(), std::optional<QString>(u"3"_s));
        QVERIFY(row(u"3"_s)->card()->selected());
        QVERIFY(!row(u"2"_s)->card()->selected());
        // Delete in the field edits the text, never the word.
        QTest::keyClick(screen->list()->searchField(), Qt::Key_Delete);
        QCOMPARE(screen->items().size(), 3);
        // Return opens the current row. In this narrow layout that pushes a page for "Dog".
        QTest::keyClick(screen->list()->searchField(), Qt::Key_Return);
        QTRY_COMPARE(nav->depth(), 1);
        auto* page = qobject_cast<detail::VocabDetail*>(nav->topPage());
        QCOMPARE(page->vocab().value(u"term"_s).toString(), u"Dog"_s);

        QTest::mouseClick(page->speakButton(), Qt::LeftButton);
        // The first engine the factory made speaks the term. The first call it recorded sets the
        // language, before any speech.
        QTRY_COMPARE(tts->made.first()->spoken(), QStringList{u"Dog"_s});
        QCOMPARE(tts->made.first()->calls.first(), u"language en-US"_s);
    }

    void speakingWithoutAnEngineIsReported()
    {
        open(700);
        // Engine 0 must already exist after open(); marking it broken makes the next speak fail.
        tts->made.first()->broken = true;
        QTest::mouseClick(row(u"1"_s)->speakButton(), Qt::LeftButton);
        // Only the start of the notice is fixed; the rest of the text is not checked.
        QTRY_VERIFY(noticeText().startsWith(u"Không phát âm được"_s));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because the test class declares Q_OBJECT
// inside this .cpp file.
QTEST_MAIN(WordbookScreenTest)
#include "wordbook_screen_test.moc"
