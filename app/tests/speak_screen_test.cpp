// Speaking practice: the word list and its failures, a listening turn from the
// microphone to the server's score, the recogniser's statuses and errors, the
// score colours, the pulse under reduced motion, and closing mid-turn.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/speak_screen.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/speech_turn.h"
#include "toolkit/styled_text.h"
#include "widgets.h"

#include <QJsonDocument>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QVariantAnimation>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Two vocabulary items: the first has an IPA transcription and the second has none, so tests can
// check both the shown and the hidden IPA label.
const QByteArray twoWords = R"({"items":[
  {"id":1,"term":"think","ipa":"/θɪŋk/"},
  {"id":2,"term":"ship"}]})";

// The pronounce route returns this text, and the feedback label must show it unchanged.
const QString sinkFeedback = u"Âm /θ/ trong “think”: bạn đọc thành /s/."_s;

} // namespace

// init() gives every test a fresh server, recogniser and haptics in a cleared registry, and
// cleanup() tears the widgets down before the server.
class SpeakScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Shared across tests, but init() sets reduced back to true, so each test starts with reduced
    // motion unless it turns it off.
    std::shared_ptr<FakeAccessibility> a11y = std::make_shared<FakeAccessibility>();
    // Recreated in init() so that turns, cancels and availability from one test never reach the
    // next.
    std::shared_ptr<FakeSpeechRecognizer> recognizer;
    std::shared_ptr<FakeHaptics> haptics;
    // Created once for the whole class, so the players and speakers they made keep adding up from
    // test to test; tests look only at the last one.
    std::shared_ptr<FakeAudioPlayerFactory> players = std::make_shared<FakeAudioPlayerFactory>();
    std::shared_ptr<FakeTextToSpeechFactory> tts = std::make_shared<FakeTextToSpeechFactory>();
    // Owns the screen through its layout, so resetting the scope deletes the screen as well.
    std::unique_ptr<ThemeScope> scope;
    // Not owning; it is cleared in cleanup, and the mid-turn closing test deletes the screen
    // itself.
    SpeakScreen* screen = nullptr;

    void open(const QByteArray& answer = twoWords, int status = 200)
    {
        // The route has to exist before the screen is built, because the screen's first load goes
        // out without any further action.
        server->on("GET", u"/v1/vocab"_s).reply(status, answer);
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new SpeakScreen;
        // Always picking index 0 makes the first word, "think", the starting word in every test.
        screen->random = [](int) { return 0; };
        layout->addWidget(screen);
        scope->resize(600, 800);
        // Widgets in a window that is not shown report isVisible() as false, so the window is
        // shown and exposed before any visibility check.
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
        // Polls the event loop until the word list has arrived, whether it succeeded or failed.
        QTRY_VERIFY(!screen->loading());
    }

    // Starts a turn on the current word and waits until the screen listens.
    void startListening()
    {
        // Each mouse tap on the mic in these tests uses this same point inside the button.
        QTest::mouseClick(screen->micButton(), Qt::LeftButton, {}, QPoint(55, 55));
        QTRY_VERIFY(screen->listening());
    }

    int pronounceRequests() const
    {
        // Requests are counted whatever their query, and each comparison adds 0 or 1.
        int n = 0;
        for (const auto& r : server->requests())
            n += r.pathWithoutQuery() == u"/v1/pronounce"_s;
        return n;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        // Cleared first so that services provided by the previous test cannot answer for this one.
        platform::registry().clear();
        a11y->reduced = true;
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        haptics = std::make_shared<FakeHaptics>();
        platform::registry().provide<platform::Accessibility>(a11y, u"a11y"_s);
        platform::registry().provide<platform::SpeechRecognizer>(recognizer, u"speech"_s);
        platform::registry().provide<platform::Haptics>(haptics, u"haptics"_s);
        platform::registry().provide<platform::AudioPlayerFactory>(players, u"player"_s);
        platform::registry().provide<platform::TextToSpeechFactory>(tts, u"tts"_s);
        // Points the API client at this test's server, whose port changes with every new server.
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
    }

    void cleanup()
    {
        // The scope goes first so the screen and any request still in flight are gone before the
        // server that would answer them.
        scope.reset();
        screen = nullptr;
        server.reset();
    }

    void showsARandomWordItsIpaAndAnotherOnRequest()
    {
        open();
        QCOMPARE(screen->header()->title(), u"Luyện nói"_s);
        QCOMPARE(screen->header()->subtitle(), u"Đọc to để AI chấm phát âm"_s);
        QCOMPARE(screen->termText()->title(), u"think"_s);
        QVERIFY(screen->ipaLabel()->isVisible());
        QCOMPARE(screen->ipaLabel()->text(), u"/θɪŋk/"_s);
        QCOMPARE(screen->captionLabel()->text(), u"Chạm để đọc"_s);
        QCOMPARE(screen->micButton()->accessibleName(), u"Chạm để đọc và chấm phát âm"_s);
        QVERIFY(!screen->statusLabel()->isVisible());
        QVERIFY(!screen->scoreLabel()->isVisible());

        // With two words, n - 1 is 1, which picks "ship", the item without an IPA.
        screen->random = [](int n) { return n - 1; };
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        QCOMPARE(screen->termText()->title(), u"ship"_s);
        QVERIFY(!screen->ipaLabel()->isVisible()); // absent ipa shows nothing
    }

    void emptyWordbookShowsTheEmptyStateWithoutNextButton()
    {
        // An empty item list is still a successful load, so the header stays while the next button
        // is hidden.
        open(R"({"items":[]})");
        QVERIFY(screen->emptyState()->isVisible());
        QCOMPARE(screen->emptyState()->title(), u"Chưa có từ để luyện"_s);
        QCOMPARE(screen->emptyState()->message(), u"Hãy thêm từ trước nhé."_s);
        QVERIFY(!screen->nextButton()->isVisible());
        QVERIFY(screen->header()->isVisible());
    }

    void loadFailureShowsErrorViewAndRetryLoads()
    {
        open(R"({"error":"boom"})", 500);
        QCOMPARE(screen->error().value_or(QString()), u"Không tải được danh sách từ."_s);
        // After a failed load, the current face is the error view, whose only button is the retry.
        QList<QPushButton*> buttons = screen->faces()->currentWidget()->findChildren<QPushButton*>();
        QCOMPARE(buttons.size(), 1);
        QCOMPARE(buttons[0]->text(), u"Thử lại"_s);
        // on() replaces the failing route, so the retry gets a 200 answer.
        server->on("GET", u"/v1/vocab"_s).reply(200, twoWords);
        QTest::mouseClick(buttons[0], Qt::LeftButton);
        QTRY_COMPARE(screen->termText()->title(), u"think"_s);
        QVERIFY(!screen->error());
    }

    void aTurnSendsTheFinalWordsAndShowsTheScore()
    {
        // The 100 ms delay keeps the scoring request in flight for a while after the final word is
        // heard.
        server->on("POST", u"/v1/pronounce"_s)
            .reply(200, QJsonDocument(QJsonObject{{u"score"_s, 57.5}, {u"feedback"_s, sinkFeedback}}).toJson())
            .delay(100ms);
        open();
        startListening();
        // Starting a turn gives exactly one selection pulse.
        QCOMPARE(haptics->pulses, QList<platform::Haptics::Pulse>{platform::Haptics::Pulse::selection});
        QCOMPARE(screen->status(), u"Đang nghe… đọc to từ."_s);
        QCOMPARE(screen->statusLabel()->text(), u"Đang nghe… đọc to từ."_s);
        QCOMPARE(screen->captionLabel()->text(), u"🔴 Đang nghe… đọc to"_s);
        QCOMPARE(screen->micButton()->accessibleName(), u"Đang nghe, chạm để dừng"_s);
        QCOMPARE(recognizer->turns.size(), 1);
        // The turn is in US English, stops after 3 s of silence or 8 s in all, and passes the
        // shown term as the expected word.
        QCOMPARE(recognizer->turns[0].language, u"en_US"_s);
        QCOMPARE(recognizer->turns[0].pauseFor, 3000ms);
        QCOMPARE(recognizer->turns[0].listenFor, 8000ms);
        QCOMPARE(recognizer->turns[0].expected, u"think"_s);

        // false marks a partial result, and the 50 ms wait gives the screen a chance to send a
        // request it must not send.
        recognizer->hear(u"sin"_s, false); // partial: ignored
        QTest::qWait(50);
        QCOMPARE(pronounceRequests(), 0);
        recognizer->hear(u"sink"_s);
        // Only the first final result of a turn is scored, so the count stays at one.
        recognizer->hear(u"sink"_s); // a second final of the same turn is not scored again
        QTRY_VERIFY(screen->result().has_value());
        QCOMPARE(pronounceRequests(), 1);
        // The body carries the target term and what was heard, not the recogniser's expected word.
        QCOMPARE(server->requests().last().json(),
                 (QJsonObject{{u"target"_s, u"think"_s}, {u"transcript"_s, u"sink"_s}}));
        QVERIFY(!screen->listening());
        QCOMPARE(screen->scoreLabel()->text(), u"57.5/100"_s);
        QCOMPARE(screen->feedbackLabel()->text(), sinkFeedback);
        // 57.5 falls between 40 and 75, so the mid-band colour applies.
        QCOMPARE(screen->scoreLabel()->color(), LmThemeX::lm(screen).scoreMid);
        QCOMPARE(screen->captionLabel()->text(), u"Chạm để đọc"_s);

        // "done" after a score keeps the status line as it is.
        Q_EMIT recognizer->status(u"done"_s);
        // The status from the turn's start is still shown after "done", because the turn already
        // ended with the score.
        QCOMPARE(screen->status(), u"Đang nghe… đọc to từ."_s);
        // Another word clears score and status.
        QTest::mouseClick(screen->nextButton(), Qt::LeftButton);
        QVERIFY(!screen->result());
        QVERIFY(!screen->statusLabel()->isVisible());
    }

    void scoreBands_data()
    {
        // The rows mark the edges as tested: 75 and above is high, 74.5 down to 40 is mid, and 39
        // is low.
        QTest::addColumn<double>("score");
        QTest::addColumn<int>("band");
        QTest::newRow("75 is high") << 75.0 << int(detail::PronunciationBand::high);
        QTest::newRow("74.5 is middle") << 74.5 << int(detail::PronunciationBand::mid);
        QTest::newRow("40 is middle") << 40.0 << int(detail::PronunciationBand::mid);
        QTest::newRow("39 is low") << 39.0 << int(detail::PronunciationBand::low);
        QTest::newRow("100 is high") << 100.0 << int(detail::PronunciationBand::high);
    }

    void scoreBands()
    {
        QFETCH(double, score);
        QFETCH(int, band);
        // The band enum is compared as an int, since the data columns hold ints.
        QCOMPARE(int(detail::pronunciationBand(score)), band);
    }

    void scoreTexts()
    {
        // Whole scores drop the decimal part (100 becomes "100/100"), while 87.5 keeps it.
        QCOMPARE(detail::scoreText(87.5), u"87.5/100"_s);
        QCOMPARE(detail::scoreText(100), u"100/100"_s);
        QCOMPARE(detail::scoreText(0), u"0/100"_s);
    }

    void silenceEndsTheTurnAndClearsTheStatus()
    {
        open();
        startListening();
        // Only "done" and "notListening" end a turn; "listening" leaves it running.
        Q_EMIT recognizer->status(u"listening"_s); // not an end
        QVERIFY(screen->listening());
        Q_EMIT recognizer->status(u"done"_s);
        QVERIFY(!screen->listening());
        // Ending through silence clears the status entirely, unlike a "done" that comes after a
        // score.
        QCOMPARE(screen->status(), QString());
        QVERIFY(!screen->statusLabel()->isVisible());

        startListening();
        Q_EMIT recognizer->status(u"notListening"_s);
        QVERIFY(!screen->listening());
    }

    void failuresShowTheirStatusAndKeepWordAndScore()
    {
        open();
        // With the recogniser unavailable, the tap shows the microphone message and starts no turn
        // and no haptic pulse.
        recognizer->available = false;
        QTest::mouseClick(screen->micButton(), Qt::LeftButton, {}, QPoint(55, 55));
        QTRY_COMPARE(screen->status(),
                     u"Chưa dùng được micro — kiểm tra quyền micro cho Lumo trong Cài đặt (hoặc thiết bị không hỗ trợ nhận giọng nói)."_s);
        QVERIFY(!screen->listening());
        QVERIFY(recognizer->turns.isEmpty());
        QVERIFY(haptics->pulses.isEmpty());

        recognizer->available = true;
        startListening();
        // A recogniser error ends the turn and asks the user to tap again.
        Q_EMIT recognizer->error(u"audio device lost"_s);
        QVERIFY(!screen->listening());
        QCOMPARE(screen->status(), u"Không nghe được, bấm để thử lại."_s);

        // A score first, then a scoring failure: the score stays, the status tells why.
        server->on("POST", u"/v1/pronounce"_s).reply(200, R"({"score":90})");
        startListening();
        recognizer->hear(u"think"_s);
        QTRY_VERIFY(screen->result().has_value());
        QCOMPARE(screen->feedbackLabel()->text(), QString()); // absent feedback is ""
        QCOMPARE(screen->scoreLabel()->color(), LmThemeX::lm(screen).scoreHigh);

        // A 400 from scoring shows a retry message, while the earlier score and the word stay on
        // screen.
        server->on("POST", u"/v1/pronounce"_s).reply(400, R"({"error":"invalid_target"})");
        startListening();
        recognizer->hear(u"think"_s);
        QTRY_COMPARE(screen->status(), u"Không chấm được, thử lại."_s);
        QVERIFY(!screen->listening());
        QCOMPARE(screen->scoreLabel()->text(), u"90/100"_s);
        QCOMPARE(screen->termText()->title(), u"think"_s);

        // A 503 gets its own maintenance message instead of the generic scoring failure.
        server->on("POST", u"/v1/pronounce"_s).reply(503, R"({"error":"down"})");
        startListening();
        recognizer->hear(u"think"_s);
        QTRY_COMPARE(screen->status(), u"Máy chủ đang bảo trì tính năng này. Thử lại sau."_s);
    }

    void ringPulsesOnlyWithMotion()
    {
        open();
        startListening(); // reduced motion
        // Under reduced motion, a pulse animation may not exist at all or may exist without
        // running; either way the ring stays at its resting values.
        QVERIFY(!screen->pulse() || screen->pulse()->state() != QAbstractAnimation::Running);
        QCOMPARE(screen->micButton()->ringValue(), 0.0);
        QCOMPARE(screen->micButton()->ringDiameter(), 76.0);
        QCOMPARE(screen->micButton()->ringOpacity(), 0.18);
        QCOMPARE(screen->micButton()->glowOpacity(), 0.5);
        Q_EMIT recognizer->status(u"done"_s);

        a11y->reduced = false;
        startListening();
        QVERIFY(screen->pulse());
        // With motion on, the pulse runs 900 ms forward and then plays backward, and the ring
        // never grows past 108.
        QCOMPARE(screen->pulse()->duration(), 900);
        QTRY_VERIFY(screen->micButton()->ringValue() > 0.3);
        QTRY_VERIFY(screen->pulse()->direction() == QAbstractAnimation::Backward); // goes back after 900 ms
        QVERIFY(screen->micButton()->ringDiameter() <= 108.0);
        Q_EMIT recognizer->status(u"done"_s);
        // Ending the turn stops the pulse and brings the ring value and glow back to their idle
        // values.
        QCOMPARE(screen->pulse()->state(), QAbstractAnimation::Stopped);
        QCOMPARE(screen->micButton()->ringValue(), 0.0);
        QCOMPARE(screen->micButton()->glowOpacity(), 0.25);
    }

    void tapWhileListeningStopsTheTurn()
    {
        open();
        screen->micButton()->setFocus();
        // Return on the focused mic button starts a turn just like a tap.
        QTest::keyClick(screen->micButton(), Qt::Key_Return); // the keyboard starts a turn too
        QTRY_VERIFY(screen->listening());
        QTest::mouseClick(screen->micButton(), Qt::LeftButton, {}, QPoint(55, 55));
        QVERIFY(!screen->listening());
        // A tap while listening cancels the recogniser once and does not start a second turn.
        QCOMPARE(recognizer->cancels, 1);
        QCOMPARE(recognizer->turns.size(), 1);
    }

    // The recogniser is shared with the tutor: words heard after this screen's turn ended, or
    // after another turn took the recogniser over, are not this screen's to score.
    void wordsHeardOutsideThisScreensTurnAreNotScored_data()
    {
        QTest::addColumn<QString>("end");
        QTest::newRow("stopped by a tap") << u"tap"_s;
        QTest::newRow("ended by silence") << u"done"_s;
        QTest::newRow("ended by an error") << u"error"_s;
        QTest::newRow("taken over by another screen") << u"other"_s;
    }
    // Each row ends the turn in a different way, then delivers a final word and an error, neither
    // of which may lead to a scoring request.
    void wordsHeardOutsideThisScreensTurnAreNotScored()
    {
        QFETCH(QString, end);
        server->on("POST", u"/v1/pronounce"_s).reply(200, R"({"score":80})");
        open();
        startListening();
        // A separate owner that can claim the shared recogniser away from the screen.
        QObject otherScreen;
        if (end == u"tap"_s)
            QTest::mouseClick(screen->micButton(), Qt::LeftButton, {}, QPoint(55, 55));
        else if (end == u"done"_s)
            Q_EMIT recognizer->status(u"done"_s);
        else if (end == u"error"_s)
            Q_EMIT recognizer->error(u"no match"_s);
        else
            claimSpeechTurn(*recognizer, &otherScreen);
        // Only the takeover case may leave the screen reporting that it is listening, so the other
        // three wait for it to stop.
        QTRY_VERIFY(end == u"other"_s || !screen->listening());
        recognizer->hear(u"hello there"_s);
        Q_EMIT recognizer->error(u"another turn's"_s);
        QTest::qWait(50);
        QCOMPARE(pronounceRequests(), 0);
    }

    void closingMidTurnCancelsAndIgnoresLateAnswers()
    {
        // The 150 ms delay keeps the scoring request unanswered while the screen is deleted.
        server->on("POST", u"/v1/pronounce"_s).reply(200, R"({"score":80})").delay(150ms);
        open();
        startListening();
        recognizer->hear(u"think"_s);
        QTRY_COMPARE(pronounceRequests(), 1);
        // The screen is deleted directly while the scope lives on, and that alone must cancel the
        // recogniser once.
        delete screen;
        screen = nullptr;
        QCOMPARE(recognizer->cancels, 1);
        // The recogniser outlives the screen: its signals must reach nothing.
        Q_EMIT recognizer->status(u"done"_s);
        Q_EMIT recognizer->error(u"late"_s);
        recognizer->hear(u"think"_s);
        // 300 ms outlasts the 150 ms delay, so the late answer has arrived before the count is
        // checked.
        QTest::qWait(300);
        QCOMPARE(pronounceRequests(), 1);
    }

    void modelPronunciationGoesThroughThePronouncer()
    {
        // The dictionary lookup returns no entry, and the test expects the most recently made
        // text-to-speech object to speak the term.
        server->on("GET", u"/v1/dictionary/lookup"_s).reply(200, R"({"entry":null})");
        open();
        QTest::mouseClick(screen->listenButton(), Qt::LeftButton);
        QTRY_VERIFY(!tts->made.isEmpty() && tts->made.last() && tts->made.last()->spoken().contains(u"think"_s));
    }
};

// QTEST_MAIN supplies main(), and the .moc include is needed because the Q_OBJECT class is
// declared in this .cpp.
QTEST_MAIN(SpeakScreenTest)
#include "speak_screen_test.moc"
