// The review section against FakeServer: the due queue and its statistics,
// flipping, grading by button, key and swipe, the end of the queue, and the
// failures of either request.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/review_screen.h"
#include "screens/review_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/notice.h"
#include "widgets.h"
#include "widgets_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QHBoxLayout>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <numbers>

using namespace lumo;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

QByteArray card(const QString& id, const QString& term, const QString& meaning, const QString& extra = {})
{
    // The id is used both for the card and for its vocab. extra is pasted in raw after meaningVi,
    // so it must begin with a comma. No argument is escaped, so the texts must hold no quotes or
    // backslashes.
    return (u"{\"id\":\"%1\",\"vocab\":{\"id\":\"%1\",\"term\":\"%2\",\"meaningVi\":\"%3\"%4}}"_s)
        .arg(id, term, meaning, extra)
        .toUtf8();
}

// An empty list gives {"cards":[]}, which is a queue with nothing due.
QByteArray cards(const QList<QByteArray>& list) { return "{\"cards\":[" + list.join(',') + "]}"; }

// Only the first card carries "ipa" and "sourceSentence". The tests use it for the extras on each
// face, and use the second card as the plain next card.
const QByteArray twoCards = cards({card(u"c1"_s, u"cat"_s, u"con mèo"_s,
                                        uR"(,"ipa":"/kæt/","sourceSentence":"The cat sleeps.")"_s),
                                   card(u"c2"_s, u"dog"_s, u"con chó"_s)});

// What a person sees: the texts of the visible text widgets.
QStringList visibleTexts(const QWidget* root)
{
    QStringList out;
    // isVisible is true only when the widget and all of its ancestors are shown, so hidden faces
    // of the card and closed views contribute nothing.
    for (auto* t : root->findChildren<detail::ThemedText*>())
        if (t->isVisible())
            out << t->text();
    for (auto* t : root->findChildren<GradientText*>())
        if (t->isVisible())
            out << t->title();
    for (auto* q : root->findChildren<detail::SourceQuote*>())
        if (q->isVisible())
            out << q->text();
    return out;
}

// Returns the first visible push button with exactly this text, or nullptr. Tests rely on the
// nullptr to assert that a button is absent.
QPushButton* button(const QWidget* root, const QString& text)
{
    for (auto* b : root->findChildren<QPushButton*>())
        if (b->isVisible() && b->text() == text)
            return b;
    return nullptr;
}

// The order comes from findChildren. Tests index into this list by grade position, and
// frontHidesTheMeaningUntilRevealed checks that order against the four labels.
QList<GradeButton*> gradeButtons(const QWidget* root)
{
    QList<GradeButton*> out;
    for (auto* b : root->findChildren<GradeButton*>())
        if (b->isVisible())
            out << b;
    return out;
}

// A horizontal drag across `w` of `dx` pixels over `ms` milliseconds, moving
// evenly every 10 ms, with event times set as a real pointer would.
void drag(QWidget* w, double dx, int ms)
{
    // The static clock carries over between calls, so timestamps keep rising across drags. The 10
    // s gap between drags keeps one gesture from looking like the continuation of the previous
    // one.
    static quint64 clock = 1'000'000;
    clock += 10'000;
    const QPointF start(w->width() / 2.0, w->height() / 2.0);
    auto send = [&](QEvent::Type type, QPointF at, quint64 t, Qt::MouseButtons buttons) {
        QMouseEvent e(type, at, w->mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        e.setTimestamp(t);
        QApplication::sendEvent(w, &e);
    };
    send(QEvent::MouseButtonPress, start, clock, Qt::LeftButton);
    // A drag of 100 ms gives 10 moves, each dx/10 px further and 10 ms later. Anything under 20 ms
    // still sends one move.
    const int steps = std::max(1, ms / 10);
    for (int i = 1; i <= steps; ++i)
        send(QEvent::MouseMove, start + QPointF(dx * i / steps, 0), clock + quint64(ms * i / steps), Qt::LeftButton);
    // The release comes at the full dx and exactly ms after the press, so the speed seen is dx/ms:
    // 300 px over 100 ms is 3000 px/s.
    send(QEvent::MouseButtonRelease, start + QPointF(dx, 0), clock + quint64(ms), Qt::NoButton);
    clock += quint64(ms);
}

QStringList reviewsSent(const test::FakeServer& server)
{
    QStringList out;
    for (const auto& r : server.requests())
        if (r.method == "POST" && r.path.endsWith(u"/review"_s))
            out << r.path.section(u'/', 3, 3) + u':' + r.json().value(u"grade"_s).toString();
    return out;
}

} // namespace

class ReviewScreenTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::FakeAccessibility> _access;
    // This factory is registered once for the whole run, so its "made" list keeps growing across
    // tests.
    std::shared_ptr<test::FakeAudioPlayerFactory> _players = std::make_shared<test::FakeAudioPlayerFactory>();
    std::unique_ptr<test::FakeServer> _server;
    std::unique_ptr<ThemeScope> _window;
    // The QPointer becomes null when the screen is deleted. This is what
    // answersAfterTheScreenClosedAreDropped checks.
    QPointer<ReviewScreen> _screen;

    // Shows a new screen in a themed window; waits for its first load.
    ReviewScreen* open(bool waitLoaded = true)
    {
        _window = std::make_unique<ThemeScope>();
        _window->resize(900, 900);
        // The layout parents the screen to the window, so resetting _window in cleanup also
        // deletes the screen.
        auto* row = new QHBoxLayout(_window.get());
        _screen = new ReviewScreen;
        row->addWidget(_screen);
        _window->show();
        _window->activateWindow();
        // QVERIFY and QTRY_VERIFY return from the function they sit in, which cannot compile in a
        // function returning a pointer. Inside the lambda, a failure only ends the lambda: it is
        // recorded, and open still returns the screen.
        [&] { QVERIFY(QTest::qWaitForWindowActive(_window.get())); }();
        if (waitLoaded) {
            [&] { QTRY_VERIFY(!_screen->loading()); }();
        }
        return _screen;
    }

    void reveal()
    {
        // The reveal button is found by its visible text. A missing button fails before any click
        // is attempted.
        QPushButton* show = button(_screen, u"Hiện đáp án"_s);
        QVERIFY(show);
        QTest::mouseClick(show, Qt::LeftButton);
        QVERIFY(_screen->revealed());
        // revealed() is already true right after the click. The wait is for the turn animation, so
        // that later checks see the back face settled.
        QTRY_VERIFY(!_screen->flipCard()->turning());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // These registrations last for the whole run. Only haptics is provided and withdrawn
        // inside a single test.
        test::provideMemoryStores(std::make_shared<test::MemoryCredentialStore>());
        _access = std::make_shared<test::FakeAccessibility>();
        platform::registry().provide<platform::Accessibility>(_access, u"accessibility"_s);
        // The shared pronouncer is made from these on its first use.
        platform::registry().provide<platform::AudioPlayerFactory>(_players, u"audio player"_s);
        platform::registry().provide<platform::TextToSpeechFactory>(
            std::make_shared<test::FakeTextToSpeechFactory>(), u"text to speech"_s);
    }

    void init()
    {
        // Every test starts with reduced set to true. The tests that need to see the turn or the
        // confetti set it to false themselves.
        _access->reduced = true;
        _server = std::make_unique<test::FakeServer>();
        // api() is the shared client, pointed at each test's new server. Calling init again
        // therefore points it at a fresh server with the default routes.
        api().baseUrl = _server->baseUrl();
        api().token = u"tok"_s;
        // The default routes cover the two-card queue, the statistics, and successful reviews of
        // both cards. Individual tests override them by registering the same route again.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, twoCards);
        _server->on("GET", u"/v1/srs/stats"_s).reply(200, R"({"dueToday":7,"streak":3})");
        _server->on("POST", u"/v1/srs/c1/review"_s).reply(200, R"({"id":"c1"})");
        _server->on("POST", u"/v1/srs/c2/review"_s).reply(200, R"({"id":"c2"})");
    }

    void cleanup()
    {
        // The window goes first, which deletes the screen and any request it still has open,
        // before the server that answers those requests is destroyed.
        _window.reset();
        _server.reset();
    }

    // ---- loading and what the card shows

    void headerAndRingFollowTheStatistics_data()
    {
        QTest::addColumn<QByteArray>("stats");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<int>("total");
        QTest::addColumn<int>("streak");
        QTest::newRow("due count and streak") << QByteArray(R"({"dueToday":7,"streak":3})")
                                              << u"7 thẻ cần ôn hôm nay"_s << 7 << 3;
        // Without "dueToday" and "streak", the total falls back to the queue length (2) and the
        // streak to 0.
        QTest::newRow("without them the queue counts")
            << QByteArray("{}") << u"2 thẻ cần ôn hôm nay"_s << 2 << 0;
        // The string "7" and a null are not accepted as numbers, so the same fallbacks as in the
        // empty case apply.
        QTest::newRow("not numbers") << QByteArray(R"({"dueToday":"7","streak":null})")
                                     << u"2 thẻ cần ôn hôm nay"_s << 2 << 0;
    }

    void headerAndRingFollowTheStatistics()
    {
        QFETCH(QByteArray, stats);
        QFETCH(QString, subtitle);
        _server->on("GET", u"/v1/srs/stats"_s).reply(200, stats);
        // The statistics are asked for only once the queue has arrived.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, twoCards).delay(150ms);
        open();
        QCOMPARE(_server->requests().size(), 2);
        // The queue is asked for at most 50 cards.
        QCOMPARE(_server->requests().at(0).path, u"/v1/srs/due?limit=50"_s);
        QCOMPARE(_server->requests().at(1).path, u"/v1/srs/stats"_s);
        QCOMPARE(_screen->header()->title(), u"Ôn tập"_s);
        QCOMPARE(_screen->header()->subtitle(), subtitle);
        QVERIFY(_screen->ring()->isVisible());
        QCOMPARE(_screen->ring()->done(), 0);
        QTEST(_screen->ring()->total(), "total");
        QTEST(_screen->ring()->streak(), "streak");
    }

    void frontHidesTheMeaningUntilRevealed()
    {
        open();
        const QStringList front = visibleTexts(_screen);
        // The front shows the term, the IPA and the flip hint. The meaning stays hidden, and no
        // grade buttons exist until the card is revealed.
        QVERIFY2(front.contains(u"cat"_s) && front.contains(u"/kæt/"_s) &&
                     front.contains(u"Chạm hoặc vuốt thẻ để lật"_s),
                 qPrintable(front.join(u" | "_s)));
        QVERIFY(!front.contains(u"con mèo"_s));
        QVERIFY(gradeButtons(_screen).isEmpty());

        reveal();
        const QStringList back = visibleTexts(_screen);
        // The source sentence appears on the back in double quotes.
        QVERIFY2(back.contains(u"cat"_s) && back.contains(u"con mèo"_s) && back.contains(u"\"The cat sleeps.\""_s),
                 qPrintable(back.join(u" | "_s)));
        QVERIFY(!button(_screen, u"Hiện đáp án"_s));
        QStringList labels, hints;
        for (auto* b : gradeButtons(_screen)) {
            labels << b->label();
            hints << b->hint();
        }
        QCOMPARE(labels, (QStringList{u"Quên"_s, u"Khó"_s, u"Ổn"_s, u"Dễ"_s}));
        // Only the first grade carries a hint. The others have empty hints.
        QCOMPARE(hints, (QStringList{u"<10 phút"_s, {}, {}, {}}));
        const LmColors lm = LmThemeX::lm(_screen);
        QCOMPARE(gradeButtons(_screen).at(0)->color(), lm.danger);
        QCOMPARE(gradeButtons(_screen).at(3)->color(), lm.info);
        // The tooltip of the first grade mentions its key, 1.
        QVERIFY(gradeButtons(_screen).at(0)->toolTip().contains(u'1'));
        // A tap on a revealed card changes nothing.
        QTest::mouseClick(_screen->flipCard(), Qt::LeftButton, {}, QPoint(10, 10));
        QVERIFY(_screen->revealed());
        QVERIFY(reviewsSent(*_server).isEmpty());
    }

    void theSpeakerSaysTheWordWithoutFlipping()
    {
        // The recording address points at port 9, but the audio player is a fake, so nothing is
        // fetched from it. The test checks only the URL the player was given.
        _server->on("GET", u"/v1/dictionary/lookup"_s).reply(200, "{\"entry\":{\"audioUs\":\"http:\\/\\/127.0.0.1:9\\/cat.mp3\"}}");
        open();
        QAbstractButton* speaker = nullptr;
        for (auto* b : _screen->findChildren<QAbstractButton*>())
            if (b->isVisible() && b->toolTip() == u"Phát âm"_s)
                speaker = b;
        QVERIFY(speaker);
        QTest::mouseClick(speaker, Qt::LeftButton);
        // QTRY_VERIFY is needed because the shared pronouncer's player is made on first use and
        // the lookup answers asynchronously.
        QTRY_VERIFY(!_players->made.isEmpty() && _players->made.last() && !_players->made.last()->played.isEmpty());
        QCOMPARE(_players->made.last()->played.last(), QUrl(u"http://127.0.0.1:9/cat.mp3"_s));
        QCOMPARE(_server->requests().last().path, u"/v1/dictionary/lookup?word=cat"_s);
        // Clicking the speaker must not also count as a tap on the card.
        QVERIFY(!_screen->revealed());
    }

    void gradeColoursFollowTheTheme()
    {
        open();
        reveal();
        _window->setBrightness(Brightness::dark);
        // value(0) guards against an empty list while the buttons are rebuilt or recoloured for
        // the dark theme, until the colours from LmColors::dark() appear.
        QTRY_COMPARE(gradeButtons(_screen).value(0) ? gradeButtons(_screen).at(0)->color() : QColor(),
                     LmColors::dark().danger);
        QCOMPARE(gradeButtons(_screen).at(2)->color(), LmColors::dark().success);
        // Still the same card, still revealed.
        QVERIFY(_screen->revealed() && _screen->flipCard()->showsBack());
        QVERIFY(visibleTexts(_screen).contains(u"con mèo"_s));
    }

    void theCardIsAtMost460WideAndCentred_data()
    {
        QTest::addColumn<int>("windowWidth");
        QTest::addColumn<int>("windowHeight");
        QTest::newRow("wide") << 1000 << 720;
        QTest::newRow("narrow") << 380 << 800;
    }

    void theCardIsAtMost460WideAndCentred()
    {
        QFETCH(int, windowWidth);
        QFETCH(int, windowHeight);
        open();
        // At the wide size (1000) the card sits at 460 px. At the narrow size (380) the space
        // available is less than 460, so the card fills what holds it.
        _window->resize(windowWidth, windowHeight);
        detail::FlipCard* card = _screen->flipCard();
        QTRY_COMPARE(card->width(), std::min(460, card->parentWidget()->width()));
        // Narrow windows: all the width there is, 16 px from each side.
        QVERIFY(card->parentWidget()->width() >= std::min(460, _screen->width() - 32 - 20));
        // Whole: as tall as its taller face needs, inside what holds it.
        QVERIFY(card->height() >= 300);
        QVERIFY(card->height() >= card->back()->heightForWidth(card->width()));
        QVERIFY(card->parentWidget()->rect().contains(card->geometry()));
        const int middle = card->mapTo(_screen, card->rect().center()).x();
        // The card's centre may lie at most 12 px from the screen's middle.
        QVERIFY2(std::abs(middle - _screen->width() / 2) <= 12, qPrintable(QString::number(middle)));
    }

    void aCardWithoutExtrasShowsNoEmptyBoxes()
    {
        // The id is a JSON number, and the vocab has only a term: no id, no meaning and no extras.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, cards({R"({"id":7,"vocab":{"term":"run"}})"}));
        _server->on("POST", u"/v1/srs/7/review"_s).reply(200, "{}");
        open();
        reveal();
        // A card without a source sentence creates no quote widget at all, not merely a hidden
        // one.
        QVERIFY(_screen->findChildren<detail::SourceQuote*>().isEmpty());
        // Grade position 2 sends "ok".
        QTest::mouseClick(gradeButtons(_screen).at(2), Qt::LeftButton);
        // A numeric id still names the card in the path.
        QTRY_COMPARE(reviewsSent(*_server), QStringList{u"7:ok"_s});
    }

    // ---- grading

    void gradeMovesToTheNextCard_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("grade");
        QTest::newRow("button Quên") << u"button 0"_s << u"forgot"_s;
        QTest::newRow("button Dễ") << u"button 3"_s << u"easy"_s;
        QTest::newRow("key 1") << u"key 1"_s << u"forgot"_s;
        QTest::newRow("key 2") << u"key 2"_s << u"hard"_s;
        QTest::newRow("key 3") << u"key 3"_s << u"ok"_s;
        QTest::newRow("keypad 4") << u"keypad 4"_s << u"easy"_s;
        QTest::newRow("fast swipe right") << u"swipe 300 100"_s << u"ok"_s;
        QTest::newRow("fast swipe left") << u"swipe -300 100"_s << u"hard"_s;
        // 50 px in 500 ms: 100 px/s, the slowest swipe that counts.
        QTest::newRow("swipe at the limit") << u"swipe 50 500"_s << u"ok"_s;
    }

    void gradeMovesToTheNextCard()
    {
        QFETCH(QString, how);
        QFETCH(QString, grade);
        open();
        reveal();
        // "how" is "<kind> <n> [ms]". For buttons, n is the grade position; for keys, it is the
        // digit; for swipes, it is dx in px, with the third field as the duration.
        const QString kind = how.section(u' ', 0, 0);
        const int n = how.section(u' ', 1, 1).toInt();
        if (kind == u"button"_s)
            QTest::mouseClick(gradeButtons(_screen).at(n), Qt::LeftButton);
        else if (kind == u"key"_s)
            QTest::keyClick(_window.get(), Qt::Key(Qt::Key_0 + n));
        else if (kind == u"keypad"_s)
            QTest::keyClick(_window.get(), Qt::Key(Qt::Key_0 + n), Qt::KeypadModifier);
        else
            drag(_screen->flipCard(), n, how.section(u' ', 2, 2).toInt());
        // The request is asynchronous, so the grade counter is awaited before the recorded reviews
        // are checked.
        QTRY_COMPARE(_screen->graded(), 1);
        QCOMPARE(reviewsSent(*_server), QStringList{u"c1:"_s + grade});
        // The next card, hidden again.
        QVERIFY(!_screen->revealed());
        QTRY_VERIFY(visibleTexts(_screen).contains(u"dog"_s));
        QVERIFY(!visibleTexts(_screen).contains(u"con chó"_s));
        // The ring counts done cards, so after one grade it shows 1 of its total.
        QCOMPARE(_screen->ring()->done(), 1);
    }

    void swipesBelowTheSpeedOrOnAHiddenCardDoNotGrade_data()
    {
        QTest::addColumn<bool>("revealedBefore");
        QTest::addColumn<double>("dx");
        QTest::addColumn<int>("ms");
        QTest::addColumn<bool>("revealedAfter");
        // 200 px in 100 ms is 2000 px/s; 60 px in 1 s is 60 px/s.
        QTest::newRow("fast on a hidden card reveals") << false << 200.0 << 100 << true;
        QTest::newRow("fast left on a hidden card reveals") << false << -200.0 << 100 << true;
        QTest::newRow("slow on a hidden card") << false << 60.0 << 1000 << false;
        QTest::newRow("slow on a revealed card") << true << -60.0 << 1000 << true;
        // 45 px in 500 ms is 90 px/s, which is under the 100 px/s a swipe needs.
        QTest::newRow("just under the limit") << true << 45.0 << 500 << true;
    }

    void swipesBelowTheSpeedOrOnAHiddenCardDoNotGrade()
    {
        QFETCH(bool, revealedBefore);
        QFETCH(double, dx);
        QFETCH(int, ms);
        open();
        if (revealedBefore)
            reveal();
        drag(_screen->flipCard(), dx, ms);
        QTEST(_screen->revealed(), "revealedAfter");
        // The wait gives any stray review request time to reach the server before the list is
        // checked as empty.
        QTest::qWait(100);
        QVERIFY(reviewsSent(*_server).isEmpty());
        QCOMPARE(_screen->graded(), 0);
    }

    void keysFlipAndGradeOnlyWhenTheyApply()
    {
        // The field goes into the window's layout beside the screen, so focus can move between the
        // two.
        auto* field = new QLineEdit;
        open();
        _window->layout()->addWidget(field);
        field->show();
        // A digit on a hidden card does nothing.
        QTest::keyClick(_window.get(), Qt::Key_2);
        QVERIFY(!_screen->revealed());
        // Nor does Space under a sheet.
        auto* inSheet = new QWidget;
        // The sheet is shown over the screen. While BottomSheet::openOver reports it open, Space
        // must not flip the card.
        auto sheet = BottomSheet::show(_screen, inSheet);
        QTRY_VERIFY(BottomSheet::openOver(_screen));
        QTest::keyClick(_window.get(), Qt::Key_Space);
        QVERIFY(!_screen->revealed());
        BottomSheet::close(inSheet);
        QTRY_VERIFY(!BottomSheet::openOver(_screen));
        // Typing in a text field never flips or grades.
        field->setFocus();
        QTRY_VERIFY(field->hasFocus());
        QTest::keyClick(field, Qt::Key_Space);
        QTest::keyClick(field, Qt::Key_Return);
        QVERIFY(!_screen->revealed());
        // The field holds a single space: Space reached the field, and Return added nothing.
        QCOMPARE(field->text(), u" "_s);
        // With the focus elsewhere, Enter flips and a digit grades.
        _screen->setFocus();
        QTest::keyClick(_window.get(), Qt::Key_Return);
        QVERIFY(_screen->revealed());
        field->setFocus();
        QTest::keyClick(field, Qt::Key_1);
        // While the field has focus, the digit is typed into the field, giving " 1", and is not
        // taken as a grade.
        QCOMPARE(field->text(), u" 1"_s);
        QTest::qWait(50);
        QVERIFY(reviewsSent(*_server).isEmpty());
        // Not while the section is hidden behind another.
        _screen->setFocus();
        // A hidden screen ignores grade keys. Once shown and focused again, the same key grades c1
        // as "forgot".
        _screen->hide();
        QTest::keyClick(_window.get(), Qt::Key_1);
        QTest::qWait(50);
        QVERIFY(reviewsSent(*_server).isEmpty());
        _screen->show();
        _screen->setFocus();
        QTest::keyClick(_window.get(), Qt::Key_1);
        QTRY_COMPARE(reviewsSent(*_server), QStringList{u"c1:forgot"_s});
    }

    void pulsesMarkRevealGradeAndTheEnd()
    {
        using P = platform::Haptics::Pulse;
        auto haptics = std::make_shared<test::FakeHaptics>();
        // Haptics is registered only for this test and withdrawn at its end by providing nullptr,
        // so other tests run without it.
        platform::registry().provide<platform::Haptics>(haptics, u"haptics"_s);
        _server->on("GET", u"/v1/srs/due"_s).reply(200, cards({card(u"c1"_s, u"cat"_s, u"con mèo"_s)}));
        open();
        QTest::keyClick(_window.get(), Qt::Key_Space);
        drag(_screen->flipCard(), 300, 100); // a swipe's own click, then the grade's
        // After the only card is graded, the queue empties and a reload follows. The wait accepts
        // either the grade or that reload, then waits for loading to end.
        QTRY_VERIFY(_screen->loading() || _screen->graded() == 1);
        QTRY_VERIFY(!_screen->loading());
        // Expected pulses: light for the reveal by Space, selection twice for the swipe's click
        // and for the grade, and medium when the queue runs out.
        QCOMPARE(haptics->pulses, (QList<P>{P::light, P::selection, P::selection, P::medium}));

        haptics->pulses.clear();
        _server->on("GET", u"/v1/srs/due"_s).reply(200, twoCards);
        _screen->_load();
        QTRY_VERIFY(!_screen->loading());
        _screen->_reveal();
        QTest::keyClick(_window.get(), Qt::Key_1);
        // graded() is not reset by _load: the grade from the first round counts, so one more grade
        // brings it to 2.
        QTRY_COMPARE(_screen->graded(), 2);
        // This time the reveal gives light and grade 1 ("forgot") gives heavy.
        QCOMPARE(haptics->pulses, (QList<P>{P::light, P::heavy}));
        platform::registry().provide<platform::Haptics>(nullptr, u"haptics"_s);
    }

    void twoQuickGradesSendOne()
    {
        // The 300 ms delay keeps the first review in flight while the other inputs arrive.
        _server->on("POST", u"/v1/srs/c1/review"_s).reply(200, "{}").delay(300ms);
        open();
        reveal();
        QTest::mouseClick(gradeButtons(_screen).at(1), Qt::LeftButton);
        // The screen is busy from the click until the server answers. The button click and the key
        // press that follow are ignored.
        QVERIFY(_screen->busy());
        QTest::mouseClick(gradeButtons(_screen).at(3), Qt::LeftButton);
        QTest::keyClick(_window.get(), Qt::Key_3);
        // The card stays until the server has the grade.
        QVERIFY(visibleTexts(_screen).contains(u"con mèo"_s));
        QTRY_COMPARE(_screen->graded(), 1);
        QTest::qWait(100);
        QCOMPARE(reviewsSent(*_server), QStringList{u"c1:hard"_s});
        // One card was removed from the two-card queue, leaving one.
        QCOMPARE(_screen->queue().size(), 1);
    }

    void aFailedGradeKeepsTheCardRevealed()
    {
        _server->on("POST", u"/v1/srs/c1/review"_s).reply(500, R"({"error":"internal"})");
        open();
        reveal();
        QTest::mouseClick(gradeButtons(_screen).at(2), Qt::LeftButton);
        // On a 500, a notice appears, busy is cleared, and the card stays revealed and ungraded.
        QTRY_VERIFY(Notice::current(_screen));
        QCOMPARE(Notice::current(_screen)->text(), u"Lỗi lưu kết quả ôn — thử lại."_s);
        QVERIFY(!_screen->busy());
        QVERIFY(_screen->revealed());
        QCOMPARE(_screen->graded(), 0);
        QVERIFY(visibleTexts(_screen).contains(u"con mèo"_s));
        // And it can be graded again.
        _server->on("POST", u"/v1/srs/c1/review"_s).reply(200, "{}");
        QTest::mouseClick(gradeButtons(_screen).at(2), Qt::LeftButton);
        QTRY_COMPARE(_screen->graded(), 1);
        // Both attempts reach the server, so c1 appears twice.
        QCOMPARE(reviewsSent(*_server), (QStringList{u"c1:ok"_s, u"c1:ok"_s}));
    }

    // ---- the end of the queue

    void theLastGradeLoadsTheNextBatchOrTheFinishedState()
    {
        // Confetti needs reduced set to false.
        _access->reduced = false;
        // batch counts requests for the queue. The first answer holds c1, the second holds c2, and
        // every later one is empty.
        int batch = 0;
        _server->on("GET", u"/v1/srs/due"_s).handle([&batch](const test::RecordedRequest&) {
            test::FakeReply r;
            r.body = ++batch == 1 ? cards({card(u"c1"_s, u"cat"_s, u"con mèo"_s)})
                     : batch == 2 ? cards({card(u"c2"_s, u"dog"_s, u"con chó"_s)})
                                  : cards({});
            r.headers.append(qMakePair(QByteArray("Content-Type"), QByteArray("application/json")));
            // The 150 ms delay keeps the loading state visible long enough to observe it.
            r.delay = 150ms;
            return r;
        });
        open();
        QSignalSpy bursts(_screen->confetti(), &ConfettiBurst::burstStarted);
        reveal();
        // Key 4 grades c1 "easy". That empties the queue, which loads the second batch; since that
        // batch holds a card, there is no burst.
        QTest::keyClick(_window.get(), Qt::Key_4);
        QTRY_VERIFY(_screen->loading());
        QVERIFY(_screen->findChild<LoadingView*>()->isVisible());
        QTRY_VERIFY(!_screen->loading());
        QVERIFY(visibleTexts(_screen).contains(u"dog"_s));
        QCOMPARE(bursts.size(), 0);

        reveal();
        // Grading c2 "ok" empties the queue again. The third answer is empty, so the finished
        // state shows, done reaches 2, and exactly one burst starts.
        QTest::keyClick(_window.get(), Qt::Key_3);
        QTRY_VERIFY(_screen->loading());
        QTRY_VERIFY(!_screen->loading());
        QVERIFY(_screen->celebrate());
        QVERIFY(visibleTexts(_screen).contains(u"Hết thẻ cần ôn!"_s));
        QCOMPARE(_screen->header()->subtitle(), u"Bạn đã ôn hết hôm nay 🎉"_s);
        QCOMPARE(_screen->ring()->done(), 2);
        QCOMPARE(bursts.size(), 1);
        QVERIFY(_screen->confetti()->isVisible());

        // "Tải lại" asks again; an empty answer does not burst again.
        QTest::mouseClick(button(_screen, u"Tải lại"_s), Qt::LeftButton);
        QTRY_VERIFY(!_screen->loading());
        // The click asks a fourth time. Its answer is empty again, and the burst count stays at 1.
        QCOMPARE(batch, 4);
        QCOMPARE(bursts.size(), 1);
        QCOMPARE(reviewsSent(*_server), (QStringList{u"c1:easy"_s, u"c2:ok"_s}));
    }

    void openingWithNothingDueShowsTheFinishedStateQuietly()
    {
        _access->reduced = false;
        // The queue is empty on the very first load, with no grading before it.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, cards({}));
        open();
        QSignalSpy bursts(_screen->confetti(), &ConfettiBurst::burstStarted);
        QVERIFY(visibleTexts(_screen).contains(u"Tuyệt vời. Quay lại sau hoặc thêm từ mới nhé."_s));
        // With nothing due, no card exists at all. Space does nothing, and no burst starts.
        QVERIFY(!_screen->flipCard());
        QTest::keyClick(_window.get(), Qt::Key_Space);
        QTest::qWait(50);
        QCOMPARE(bursts.size(), 0);
    }

    void theKeysStillWorkAfterTheButtonPressedIsGone()
    {
        // Keys go to the focus; the section keeps it when the control that
        // had it is hidden or replaced, so Space and 1–4 (and the shell's
        // shortcuts) keep working without a click.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, cards({}));
        open();
        // The queue route is replaced only after the first load, so the click fetches the two
        // cards.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, twoCards);
        QTest::mouseClick(button(_screen, u"Tải lại"_s), Qt::LeftButton);
        QTRY_VERIFY(!_screen->loading() && _screen->flipCard());
        auto focusInside = [this] {
            QWidget* f = QApplication::focusWidget();
            // Focus counts as inside when it is on the screen itself or on any descendant.
            return f && (f == _screen || _screen->isAncestorOf(f));
        };
        QVERIFY(focusInside());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        QVERIFY(_screen->revealed());
        QVERIFY(focusInside());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_3);
        QTRY_COMPARE(_screen->graded(), 1);
        QVERIFY(focusInside());
    }

    // ---- failures

    void aFailedLoadShowsTheErrorViewAndRetries_data()
    {
        QTest::addColumn<QString>("failing");
        QTest::addColumn<bool>("drop");
        QTest::newRow("queue: server error") << u"/v1/srs/due"_s << false;
        QTest::newRow("statistics: connection dropped") << u"/v1/srs/stats"_s << true;
    }

    void aFailedLoadShowsTheErrorViewAndRetries()
    {
        QFETCH(QString, failing);
        QFETCH(bool, drop);
        // drop() closes the connection without answering. The other row answers with a 500.
        if (drop)
            _server->on("GET", failing).drop();
        else
            _server->on("GET", failing).reply(500, R"({"error":"internal"})");
        open();
        QCOMPARE(_screen->error().value_or(QString()), u"Không tải được dữ liệu. Kiểm tra mạng / máy chủ."_s);
        QVERIFY(visibleTexts(_screen).contains(u"Mất kết nối"_s));
        // The card is either absent or hidden behind the error view.
        QVERIFY(!_screen->flipCard() || !_screen->flipCard()->isVisible());
        // init makes a new server with the default routes and points api() at it. Only then is the
        // retry button clicked.
        init(); // the server answers again
        QTest::mouseClick(button(_screen, u"Thử lại"_s), Qt::LeftButton);
        QTRY_VERIFY(!_screen->loading() && !_screen->error());
        QVERIFY(visibleTexts(_screen).contains(u"cat"_s));
    }

    void answersAfterTheScreenClosedAreDropped()
    {
        // The queue's answer arrives 200 ms after the screen is deleted. The 400 ms wait lets it
        // arrive while nobody is listening.
        _server->on("GET", u"/v1/srs/due"_s).reply(200, twoCards).delay(200ms);
        open(false);
        delete _screen;
        QTest::qWait(400);
        QVERIFY(!_screen);
        // The statistics are asked for only after the queue arrives. The queue arrived after
        // deletion, so only one request was recorded.
        QCOMPARE(_server->requests().size(), 1); // the statistics were never asked for

        _server->on("GET", u"/v1/srs/due"_s).reply(200, twoCards);
        _server->on("POST", u"/v1/srs/c1/review"_s).reply(200, "{}").delay(200ms);
        open();
        reveal();
        // The review request was sent before the delete and still reaches the server, even though
        // its answer arrives after the screen is gone.
        QTest::keyClick(_window.get(), Qt::Key_1);
        delete _screen;
        QTest::qWait(400);
        QCOMPARE(reviewsSent(*_server), QStringList{u"c1:forgot"_s});
    }

    // ---- the turn

    void theCardTurnsShowingEachFaceTheRightWayRound()
    {
        // Mid-turn geometry: the front narrows towards the centre line; past
        // the half the back is drawn turned a further half, so its left stays left.
        const QSizeF size(400, 300);
        const QTransform front = detail::flipTransform(0.25 * std::numbers::pi, size);
        // The back face at 3π/4 is drawn at 3π/4 − π = −π/4, so both faces map the left edge to
        // the left of the right edge and strictly inside 0 to 400 px.
        const QTransform back = detail::flipTransform(0.75 * std::numbers::pi - std::numbers::pi, size);
        for (const QTransform& t : {front, back}) {
            const QPointF left = t.map(QPointF(0, 150)), right = t.map(QPointF(400, 150));
            QVERIFY(left.x() < right.x());
            QVERIFY(left.x() > 0 && right.x() < 400);
        }
        // Perspective: the edge turning towards the viewer is the taller one.
        const double frontLeft = front.map(QPointF(0, 300)).y() - front.map(QPointF(0, 0)).y();
        const double frontRight = front.map(QPointF(400, 300)).y() - front.map(QPointF(400, 0)).y();
        QVERIFY(frontRight > frontLeft);
        // At angle 0 the transform leaves x unchanged: 37 maps to 37.
        QVERIFY(qFuzzyCompare(detail::flipTransform(0, size).map(QPointF(37, 11)).x(), 37.0));

        _access->reduced = false;
        open();
        detail::FlipCard* flip = _screen->flipCard();
        // A tap at (20, 20) reveals the card and starts the turn. While it turns, neither face
        // widget is visible.
        QTest::mouseClick(flip, Qt::LeftButton, {}, QPoint(20, 20)); // a tap reveals
        QVERIFY(_screen->revealed());
        QVERIFY(flip->turning());
        QVERIFY(!flip->front()->isVisible() && !flip->back()->isVisible());
        // Once the value passes 0.5 during the turn, the card shows its back.
        QTRY_VERIFY(flip->value() > 0.5 && flip->turning());
        QVERIFY(flip->showsBack());
        QTRY_VERIFY(!flip->turning());
        // When the turn ends, the value is exactly 1.0 and only the back face is visible.
        QCOMPARE(flip->value(), 1.0);
        QVERIFY(flip->back()->isVisible() && !flip->front()->isVisible());

        // The next card starts on its front: it never turns back from its
        // own answer.
        QPointer<detail::FlipCard> first(flip);
        // Key 3 grades the card. The first FlipCard is deleted, so the QPointer becomes null, and
        // a new card takes its place.
        QTest::keyClick(_window.get(), Qt::Key_3);
        QTRY_VERIFY(!first && _screen->flipCard());
        QVERIFY(!_screen->flipCard()->turning());
        // The new card starts at value 0.0 and is not turning.
        QCOMPARE(_screen->flipCard()->value(), 0.0);
        QVERIFY(visibleTexts(_screen).contains(u"dog"_s));
        QVERIFY(!visibleTexts(_screen).contains(u"con chó"_s));
    }
};

QTEST_MAIN(ReviewScreenTest)
#include "review_screen_test.moc"
