// Tutor chat: sending with the whole history, bubbles and their correction
// notes, failures kept in the conversation, and voice mode with fake speech
// services: reading aloud, the listening turn, stopping, and closing mid-turn.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/tutor_screen.h"
#include "screens/tutor_screen_p.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/speech_turn.h"
#include "widgets.h"

#include <QAbstractButton>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QPainter>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// The page colour the shell paints behind its sections.
class Backdrop : public QWidget {
protected:
    // Fills with the theme's page background, so grabs show the screen over the same colour the
    // shell uses.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.fillRect(rect(), LmThemeX::of(this).pageBackground);
    }
};

// A reply with one correction. The bubble note checks are built from its `wrong`, `right` and
// `why` fields.
const QByteArray firstReply = R"({"reply":"Nice! What did you learn at school yesterday?",
  "corrections":[{"wrong":"go","right":"went","why":"Có “yesterday” nên dùng quá khứ: went."}]})";
// A reply with no `corrections` key, which must give a bubble with no notes.
const QByteArray plainReply = R"({"reply":"That sounds fun."})";

} // namespace

class TutorScreenTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Created once for the test object and reused by every test, so `init` resets the fields the
    // tests change.
    std::shared_ptr<FakeAccessibility> a11y = std::make_shared<FakeAccessibility>();
    std::shared_ptr<FakeSpeechRecognizer> recognizer;
    std::shared_ptr<FakeTextToSpeechFactory> tts;
    std::unique_ptr<ThemeScope> scope;
    // Owned by the layout inside `scope`. It is set to null whenever the scope goes or the screen
    // is deleted directly.
    TutorScreen* screen = nullptr;

    // Nests the screen as scope > Backdrop > TutorScreen with zero margins, so the screen fills
    // the window of the given width. It waits for exposure before returning, so later grabs and
    // clicks hit a shown window.
    void open(int width = 700)
    {
        scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        auto* backdrop = new Backdrop;
        layout->addWidget(backdrop);
        layout = new QVBoxLayout(backdrop);
        layout->setContentsMargins(0, 0, 0, 0);
        screen = new TutorScreen;
        layout->addWidget(screen);
        scope->resize(width, 760);
        scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(scope.get()));
    }

    // Types into the screen's input and presses Return, the same path a user takes, so trimming
    // and the busy checks apply.
    void say(const QString& text)
    {
        screen->input()->setText(text);
        QTest::keyClick(screen->input(), Qt::Key_Return);
    }

    // Collects the JSON bodies of tutor requests only; the path is matched without its query so
    // query parameters do not hide a request.
    QList<QJsonObject> tutorBodies() const
    {
        QList<QJsonObject> out;
        for (const auto& r : server->requests())
            if (r.pathWithoutQuery() == u"/v1/ai/tutor"_s)
                out << r.json();
        return out;
    }

    // The most recent engine the factory made, or null before any reading has been asked for.
    FakeTextToSpeech* engine() const { return tts->made.isEmpty() ? nullptr : tts->made.last().data(); }

    // Voice on, one sentence heard, its reply read.
    void voiceTurn(const QByteArray& reply = firstReply)
    {
        server->on("POST", u"/v1/ai/tutor"_s).reply(200, reply);
        QTest::mouseClick(screen->voiceChip(), Qt::LeftButton);
        QTRY_VERIFY(screen->listening());
        recognizer->hear(u"I go to school yesterday"_s);
        QTRY_COMPARE(screen->messages().size(), 2);
        QTRY_VERIFY(!screen->sending());
    }

    QPixmap shot() const { return scope->grab(); }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        platform::registry().clear();
        // Reduced motion makes theme switches immediate, and a fresh light start keeps earlier
        // tests' `dark` from leaking in.
        a11y->reduced = true;
        a11y->dark = false;
        recognizer = std::make_shared<FakeSpeechRecognizer>();
        tts = std::make_shared<FakeTextToSpeechFactory>();
        // The registry is cleared first, so each test gets its own recogniser and speech factory,
        // not instances left from the previous test.
        platform::registry().provide<platform::Accessibility>(a11y, u"a11y"_s);
        platform::registry().provide<platform::SpeechRecognizer>(recognizer, u"speech"_s);
        platform::registry().provide<platform::TextToSpeechFactory>(tts, u"tts"_s);
        // Points the shared API client at this test's fake server, with a token set.
        api().baseUrl = server->baseUrl();
        api().token = u"tok"_s;
    }

    void cleanup()
    {
        // The scope, and with it the screen, goes before the server, so no widget outlives the
        // server it sent to.
        scope.reset();
        screen = nullptr;
        server.reset();
    }

    void typedMessagesGoWithTheWholeHistory()
    {
        open();
        QVERIFY(screen->emptyState()->isVisible());
        QCOMPARE(screen->emptyState()->title(), u"Gia sư AI"_s);
        QCOMPARE(screen->emptyState()->message(), u"Trò chuyện tiếng Anh — AI sửa lỗi kèm giải thích tiếng Việt."_s);
        // The 200 ms delay keeps the request open long enough to check the busy state.
        server->on("POST", u"/v1/ai/tutor"_s).reply(200, firstReply).delay(200ms);

        // Surrounding spaces are trimmed from the sent message, as the bubble text shows.
        say(u"  I go to school yesterday  "_s);
        QVERIFY(screen->sending());
        QVERIFY(screen->progress()->isVisible());
        QVERIFY(screen->input()->text().isEmpty());
        QVERIFY(!screen->sendButton()->isEnabled());
        QVERIFY(!screen->micButton()->isEnabled());
        // Only sending and the mic are disabled while busy; the input stays editable so the next
        // message can be typed.
        QVERIFY(!screen->input()->isReadOnly() && screen->input()->isEnabled());
        // Enter while the request runs does nothing; the typed text stays.
        say(u"And then?"_s);
        QCOMPARE(screen->input()->text(), u"And then?"_s);
        QCOMPARE(screen->messages().size(), 1);
        QTRY_VERIFY(!screen->sending());
        QVERIFY(!screen->progress()->isVisible());

        const auto bubbles = screen->bubbles();
        QCOMPARE(bubbles.size(), 2);
        QVERIFY(bubbles[0]->fromUser());
        QCOMPARE(bubbles[0]->text(), u"I go to school yesterday"_s);
        QVERIFY(bubbles[0]->notes().isEmpty());
        QVERIFY(!bubbles[1]->fromUser());
        QCOMPARE(bubbles[1]->text(), u"Nice! What did you learn at school yesterday?"_s);
        // A note reads as the marker, then wrong → right, then the explanation, built from the
        // correction fields.
        QCOMPARE(bubbles[1]->notes(), QStringList{u"✏️ go → went: Có “yesterday” nên dùng quá khứ: went."_s});

        server->on("POST", u"/v1/ai/tutor"_s).reply(200, plainReply);
        // The send button sends the text left in the input from the blocked Enter.
        QTest::mouseClick(screen->sendButton(), Qt::LeftButton);
        QTRY_COMPARE(screen->messages().size(), 4);
        const auto bodies = tutorBodies();
        QCOMPARE(bodies.size(), 2);
        // A typed message carries no `voice` key at all, not even false.
        QVERIFY(!bodies[0].contains(u"voice"_s));
        // The history holds every earlier message plus the new user message as its last entry: 2 +
        // 1 = 3 entries.
        QCOMPARE(bodies[1].value(u"history"_s).toArray(),
                 (QJsonArray{QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"I go to school yesterday"_s}},
                             QJsonObject{{u"role"_s, u"assistant"_s},
                                         {u"content"_s, u"Nice! What did you learn at school yesterday?"_s}},
                             QJsonObject{{u"role"_s, u"user"_s}, {u"content"_s, u"And then?"_s}}}));
        QVERIFY(screen->bubbles()[3]->notes().isEmpty());
        // No speech engine is even created while voice mode is off.
        QVERIFY(screen->tts() == nullptr); // nothing is read with voice mode off
    }

    void blankInputSendsNothing()
    {
        open();
        say(u"   "_s);
        // Calling `_send` directly covers whitespace such as tabs that the Enter path might not
        // reach.
        screen->_send(u" \t"_s);
        QTest::qWait(50);
        QVERIFY(screen->messages().isEmpty());
        QVERIFY(server->requests().isEmpty());
    }

    void aFailedRequestStaysInTheConversation_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("signed out") << 401;
        // A status of 0 stands for a dropped connection, not an HTTP reply.
        QTest::newRow("connection dropped") << 0;
    }

    void aFailedRequestStaysInTheConversation()
    {
        QFETCH(int, status);
        open();
        if (status == 0)
            server->on("POST", u"/v1/ai/tutor"_s).drop();
        else
            server->on("POST", u"/v1/ai/tutor"_s).reply(status, R"({"error":"boom"})");
        say(u"Hello"_s);
        QTRY_VERIFY(!screen->sending());
        QCOMPARE(screen->messages().size(), 2);
        QCOMPARE(screen->messages()[1].role, u"assistant"_s);
        // Every failure, server error, 401 or dropped connection alike, becomes the same assistant
        // message, kept in the list and shown as a bubble.
        QCOMPARE(screen->messages()[1].content, u"Lỗi kết nối."_s);
        QCOMPARE(screen->bubbles()[1]->text(), u"Lỗi kết nối."_s);

        // Setting the token again means the second request goes out the same way in every row.
        api().token = u"tok"_s;
        server->on("POST", u"/v1/ai/tutor"_s).reply(200, plainReply);
        say(u"Are you there?"_s);
        QTRY_COMPARE(screen->messages().size(), 4);
        const QJsonArray history = tutorBodies().last().value(u"history"_s).toArray();
        // Hello, the error message and the new question: 3 entries, so the failure is sent back as
        // assistant history.
        QCOMPARE(history.size(), 3);
        QCOMPARE(history[1].toObject().value(u"content"_s).toString(), u"Lỗi kết nối."_s);
    }

    void voiceModeReadsEachReplyThenListensAgain()
    {
        open();
        // Typed-but-unsent text is present before the spoken message is heard, to show that
        // speaking replaces it.
        screen->input()->setText(u"half-typed"_s);
        server->on("POST", u"/v1/ai/tutor"_s).reply(200, firstReply);
        QTest::mouseClick(screen->voiceChip(), Qt::LeftButton);
        QVERIFY(screen->voice());
        QCOMPARE(screen->voiceChip()->text(), u"Chế độ Voice: Bật"_s);
        QTRY_VERIFY(screen->listening());
        QVERIFY(screen->listeningLabel()->isVisible());
        QCOMPARE(screen->listeningLabel()->text(), u"🔴 Đang nghe…"_s);
        QVERIFY(!screen->micButton()->isEnabled());
        // Turning voice on starts exactly one listening turn, with recognition language `en_US`.
        QCOMPARE(recognizer->turns.size(), 1);
        QCOMPARE(recognizer->turns[0].language, u"en_US"_s);

        // A non-final result is ignored: after 30 ms no request has gone out.
        recognizer->hear(u"I go"_s, false); // not final: ignored
        QTest::qWait(30);
        QVERIFY(tutorBodies().isEmpty());
        recognizer->hear(u"I go to school yesterday"_s);
        // A final result ends listening synchronously, before the request is answered.
        QVERIFY(!screen->listening());
        QTRY_COMPARE(tutorBodies().size(), 1);
        QCOMPARE(tutorBodies()[0].value(u"voice"_s), QJsonValue(true));
        QVERIFY(screen->input()->text().isEmpty()); // a spoken message clears what was typed
        QTRY_VERIFY(engine() && !engine()->spoken().isEmpty());
        // The engine is given the language `en-US` (not the recogniser's `en_US`), then the reply
        // text; the correction notes are not read.
        QCOMPARE(engine()->calls, (QStringList{u"language en-US"_s, u"speak Nice! What did you learn at school yesterday?"_s}));
        // Listening waits for the reading to finish, so the turn count is still 1.
        QCOMPARE(recognizer->turns.size(), 1); // not before reading has finished

        Q_EMIT engine()->finished();
        QTRY_VERIFY(screen->listening());
        QCOMPARE(recognizer->turns.size(), 2);
        // A second completion of the same reading starts no second turn.
        Q_EMIT engine()->finished();
        QTest::qWait(30);
        // A duplicate `finished` from the same reading is ignored, so the turn count stays at 2.
        QCOMPARE(recognizer->turns.size(), 2);
    }

    void turningVoiceOffWhileReadingStopsItWithoutListening()
    {
        open();
        voiceTurn();
        QTRY_VERIFY(engine() && engine()->spoken().size() == 1);
        QTest::mouseClick(screen->voiceChip(), Qt::LeftButton);
        QVERIFY(!screen->voice());
        QCOMPARE(screen->voiceChip()->text(), u"Chế độ Voice: Tắt"_s);
        // Turning voice off mid-reading stops the engine.
        QTRY_COMPARE(engine()->calls.last(), u"stop"_s);
        Q_EMIT engine()->finished();
        QTest::qWait(30);
        // The `finished` that follows the stop must not start a new listening turn.
        QCOMPARE(recognizer->turns.size(), 1);
        QVERIFY(!screen->listening());
    }

    // An engine that cannot read does not stall the hands-free loop: the next turn listens.
    void voiceModeListensOnWhenTheReplyCannotBeRead()
    {
        open();
        voiceTurn();
        QTRY_VERIFY(engine() && engine()->spoken().size() == 1);
        // A broken engine cannot read the next reply; the loop must listen again anyway.
        engine()->broken = true;
        Q_EMIT engine()->finished();
        QTRY_COMPARE(recognizer->turns.size(), 2);
        recognizer->hear(u"We played football"_s);
        QTRY_COMPARE(screen->messages().size(), 4);
        QTRY_COMPARE(recognizer->turns.size(), 3);
        QVERIFY(screen->listening());
        // The second reply was never spoken, yet turn 3 started, so a failed reading still
        // continues the loop.
        QCOMPARE(engine()->spoken().size(), 1);
    }

    void anEmptyReplyIsShownButNotReadAndEndsTheLoop()
    {
        open();
        // A reply with no `reply` field gives an empty assistant message.
        voiceTurn(R"({"corrections":[]})");
        QCOMPARE(screen->messages()[1].content, QString());
        QCOMPARE(screen->bubbles().size(), 2);
        QTest::qWait(30);
        QVERIFY(!engine() || engine()->spoken().isEmpty());
        // Nothing is read, and no next turn starts, so voice mode stops listening after this
        // exchange.
        QCOMPARE(recognizer->turns.size(), 1);
        QVERIFY(!screen->listening());
    }

    void aTurnEndingWithoutWordsSendsNothing_data()
    {
        QTest::addColumn<QString>("status");
        QTest::newRow("done") << u"done"_s;
        QTest::newRow("not listening") << u"notListening"_s;
        QTest::newRow("error") << QString();
    }

    void aTurnEndingWithoutWordsSendsNothing()
    {
        QFETCH(QString, status);
        open();
        QTest::mouseClick(screen->micButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->listening());
        // An empty status column means the turn ends through `error` instead of `status`.
        if (status.isEmpty())
            Q_EMIT recognizer->error(u"no match"_s);
        else
            Q_EMIT recognizer->status(status);
        // Checked without waiting: the turn end is handled synchronously, and the mic is enabled
        // again.
        QVERIFY(!screen->listening());
        QVERIFY(!screen->listeningLabel()->isVisible());
        QVERIFY(screen->micButton()->isEnabled());
        // A final result after the turn ended belongs to no turn of this screen.
        recognizer->hear(u"late words"_s);
        QTest::qWait(30);
        QVERIFY(screen->messages().isEmpty());
        // A final result with no words sends nothing either.
        QTest::mouseClick(screen->micButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->listening());
        // An empty final result ends listening but sends no request.
        recognizer->hear(QString());
        QVERIFY(!screen->listening());
        QTest::qWait(30);
        QVERIFY(server->requests().isEmpty());
    }

    // Another screen listening on the shared recogniser takes the turn over: what it hears is
    // not sent to the tutor.
    void aTurnTakenOverByAnotherScreenSendsNothing()
    {
        open();
        QTest::mouseClick(screen->micButton(), Qt::LeftButton);
        QTRY_VERIFY(screen->listening());
        QObject otherScreen;
        // Another owner claims the shared recogniser while this screen is listening, so what is
        // heard next belongs to that owner.
        claimSpeechTurn(*recognizer, &otherScreen);
        recognizer->hear(u"think"_s);
        QTest::qWait(30);
        QVERIFY(tutorBodies().isEmpty());
        QVERIFY(screen->messages().isEmpty());
        QVERIFY(!screen->listening());
    }

    void unavailableRecognitionDoesNothingVisible()
    {
        open();
        // With recognition unavailable, the mic click initialises the recogniser once but starts
        // no turn, shows nothing and leaves the mic enabled.
        recognizer->available = false;
        QTest::mouseClick(screen->micButton(), Qt::LeftButton);
        QTRY_COMPARE(recognizer->initialized, 1);
        QTest::qWait(30);
        QVERIFY(!screen->listening());
        QVERIFY(recognizer->turns.isEmpty());
        QVERIFY(screen->micButton()->isEnabled());
        QVERIFY(screen->messages().isEmpty());
    }

    void closingTheScreenStopsReadingAndListening()
    {
        open();
        voiceTurn();
        QTRY_VERIFY(engine() && engine()->spoken().size() == 1);
        Q_EMIT engine()->finished();
        QTRY_VERIFY(screen->listening());
        QPointer<FakeTextToSpeech> reader = engine();
        // Deleting the screen while listening cancels the recogniser once and stops the engine.
        delete screen;
        screen = nullptr;
        QCOMPARE(recognizer->cancels, 1);
        // The engine is still alive right after the delete; `QTRY_VERIFY(!reader)` below waits for
        // it to be destroyed later.
        QVERIFY(reader);
        QCOMPARE(reader->calls.last(), u"stop"_s);
        // Whatever the services report afterwards reaches nothing.
        Q_EMIT reader->finished();
        recognizer->hear(u"too late"_s);
        Q_EMIT recognizer->status(u"done"_s);
        QTRY_VERIFY(!reader);
        QCOMPARE(recognizer->turns.size(), 2);
        QVERIFY(tutorBodies().size() == 1);
    }

    void closingDuringARequestIgnoresItsAnswer()
    {
        open();
        // The 150 ms reply delay and the 300 ms wait make the answer arrive after the screen is
        // deleted. The test passes if that causes no crash and no second request.
        server->on("POST", u"/v1/ai/tutor"_s).reply(200, firstReply).delay(150ms);
        say(u"Hello"_s);
        delete screen;
        screen = nullptr;
        QTest::qWait(300);
        QCOMPARE(tutorBodies().size(), 1);
    }

    // Bubbles keep to 78 % of the window, the learner's on the right; light and
    // dark at three widths, saved to LUMO_SCREENSHOT_DIR when it is set.
    void aConversationWithCorrectionsInBothThemes()
    {
        const QString dir = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
        for (const int width : {500, 700, 1000}) {
            for (const bool dark : {false, true}) {
                a11y->dark = dark;
                // `dark` is set before the scope is built so it starts in that brightness. `set`
                // then applies it again, and `QTRY` waits for any blend to end.
                open(width);
                a11y->set(true, 1.0, dark);
                QTRY_VERIFY(!scope->isTransitioning());
                server->on("POST", u"/v1/ai/tutor"_s).reply(200, firstReply);
                say(u"Yesterday I go to school and I learn a english song."_s);
                QTRY_COMPARE(screen->messages().size(), 2);
                server->on("POST", u"/v1/ai/tutor"_s)
                    .reply(200, R"({"reply":"Great! Can you sing a few lines of it for me?",
                      "corrections":[{"wrong":"learn","right":"learned","why":"Hành động đã xong trong quá khứ: learned."},
                                     {"wrong":"a english","right":"an English","why":"Trước nguyên âm dùng “an”; tên ngôn ngữ viết hoa."}]})");
                say(u"We learned it with our teacher, she is very kind."_s);
                QTRY_COMPARE(screen->messages().size(), 4);
                QTRY_VERIFY(!screen->sending());
                QTest::qWait(100);
                for (auto* b : screen->bubbles()) {
                    // At 500 px the limit is int(500 × 0.78) = 390 px.
                    QVERIFY(b->box()->width() <= int(width * 0.78));
                    const int right = b->box()->mapTo(screen, QPoint(b->box()->width(), 0)).x();
                    if (b->fromUser())
                        QVERIFY(right > screen->width() - width / 4);
                }
                // The list is scrolled to its end, so the latest reply is in view.
                QCOMPARE(screen->scroll()->verticalScrollBar()->value(), screen->scroll()->verticalScrollBar()->maximum());
                if (!dir.isEmpty())
                    QVERIFY(shot().save(
                        u"%1/tutor-%2-%3.png"_s.arg(dir, dark ? u"dark"_s : u"light"_s).arg(width)));
                // A new scope and screen are built for each width and brightness. The server
                // persists, so request lists accumulate, but this test does not count them.
                scope.reset();
            }
        }
    }
};

QTEST_MAIN(TutorScreenTest)
#include "tutor_screen_test.moc"
