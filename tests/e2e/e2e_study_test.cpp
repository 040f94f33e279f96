// A learner's day against the real lumo-server in the real Lumo window: words
// go into the wordbook through the add sheet (one typed, one read from a
// picture first), the wordbook shows the server's dictionary senses, and the
// review section takes them through flip and grade, by keyboard and by mouse,
// until the day's statistics have moved.
//
// The slots form one story and run in order.

#include "api.h"
#include "main.h"
#include "platform/services/audio_player.h"
#include "platform/services/accessibility.h"
#include "platform/services/registry.h"
#include "screens/add_screen.h"
#include "screens/review_screen.h"
#include "screens/review_screen_p.h"
#include "screens/wordbook_screen.h"
#include "screens/wordbook_screen_p.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/finders.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/styled_text.h"
#include "widgets.h"
#include "widgets_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCoroNetworkReply>
#include <QFile>
#include <QHash>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include <signal.h>
#include <sys/prctl.h>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

using lumo::test::visibleChildren;
using lumo::test::pushButton;

// Every text a person can read in `root`, whatever widget draws it.
QStringList visibleTexts(const QWidget* root)
{
    // Collects label texts first, then texts drawn by the themed and gradient widgets, which
    // QLabel alone would miss.
    QStringList out;
    for (auto* l : visibleChildren<QLabel>(root))
        out << l->text();
    for (auto* t : visibleChildren<detail::ThemedText>(root))
        out << t->text();
    for (auto* t : visibleChildren<GradientText>(root))
        out << t->title();
    return out;
}

// Returns the first visible grade button whose label matches exactly, or nullptr if none matches.
GradeButton* gradeButton(const QWidget* root, const QString& label)
{
    for (GradeButton* b : visibleChildren<GradeButton>(root))
        if (b->label() == label)
            return b;
    return nullptr;
}

// Fetches what it is asked to play, as a media player would, and keeps it:
// the recording the dictionary points at is checked, sound device or not.
class FetchingPlayer : public platform::AudioPlayer {
public:
    // One fetch: the URL asked for, the HTTP status (0 if none came back) and the full body.
    struct Fetched {
        QUrl url;
        int status = 0;
        QByteArray body;
    };
    // Static and shared by every player the factory makes, because each create() returns a new
    // instance; tests read the list after the fact.
    static inline QList<Fetched> fetched;

    // Fetches the URL and does not play it. The local manager and the reply live in the coroutine
    // frame across co_await. The reply is freed by unique_ptr when the coroutine ends.
    QCoro::Task<> play(QUrl url) override
    {
        QNetworkAccessManager net;
        QNetworkRequest request(url);
        request.setTransferTimeout(20000);
        std::unique_ptr<QNetworkReply> reply(net.get(request));
        co_await qCoro(reply.get()).waitForFinished();
        // Recorded before the error check, so a failed fetch still leaves its status and body for
        // the test to inspect.
        fetched.push_back({url, reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), reply->readAll()});
        // After recording, a network or HTTP error is raised as an exception to whoever awaited
        // play.
        if (reply->error() != QNetworkReply::NoError)
            throw std::runtime_error(reply->errorString().toStdString());
    }
    // Nothing is playing, so there is nothing to stop.
    void stop() override {}
};

class FetchingPlayerFactory : public platform::AudioPlayerFactory {
public:
    // A new FetchingPlayer for every request; all of them record into the same static list.
    std::unique_ptr<platform::AudioPlayer> create() override { return std::make_unique<FetchingPlayer>(); }
};

// Fixed answers: reduced motion on, text scale 1.0, light mode.
class NoMotion : public platform::Accessibility {
public:
    bool reducedMotion() const override { return true; }
    double textScale() const override { return 1.0; }
    bool darkMode() const override { return false; }
};

} // namespace

// The slots form one ordered story that shares state. The first builds _window and signs in. The
// next two save "resilient" and "river" through the add sheet and record their meanings in _saved.
// The wordbook slot reads those meanings. The review slot grades both words, and the last slot
// checks the statistics that result.
class StudyEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir _data;
    QProcess _server;
    QByteArray _serverLog;
    QString _baseUrl;
    // Shared with the registry; initTestCase puts the access token in it under "lm_token" before
    // the client starts.
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // Owns the whole client UI from the first slot onward; it is reset in cleanupTestCase before
    // the server stops.
    std::unique_ptr<QWidget> _window;
    // The image picker hands out whatever is put in its next field and counts the requests in
    // asked.
    std::shared_ptr<test::FakeImagePicker> _picker = std::make_shared<test::FakeImagePicker>();
    // Kept so the review slot can inspect every engine it made and confirm that none of them
    // spoke.
    std::shared_ptr<test::FakeTextToSpeechFactory> _speech = std::make_shared<test::FakeTextToSpeechFactory>();
    // Term → the meaning the add sheet said it saved.
    QHash<QString, QString> _saved;

    // A raw JSON POST outside the client's Api, blocking on a local event loop until the reply
    // finishes; with the 10 s transfer timeout, a stalled request also ends. A body that is not a
    // JSON object yields an empty object.
    QJsonObject post(const QString& path, const QJsonObject& body, const QString& token = {})
    {
        QNetworkAccessManager net;
        QNetworkRequest request(QUrl(_baseUrl + path));
        request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
        if (!token.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + token.toUtf8());
        request.setTransferTimeout(10000);
        QNetworkReply* reply = net.post(request, QJsonDocument(body).toJson(QJsonDocument::Compact));
        QEventLoop loop;
        connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        const QJsonObject out = QJsonDocument::fromJson(reply->readAll()).object();
        // deleteLater rather than delete: the reply is freed once control is back in an event
        // loop; net itself is destroyed when post returns.
        reply->deleteLater();
        return out;
    }

    // Null until lumo::main has created the LumoApp inside _window.
    RootShell* shell() const
    {
        auto* app = _window ? _window->findChild<LumoApp*>() : nullptr;
        return app ? app->shell() : nullptr;
    }

    AddScreen* addScreen() const
    {
        // Null when no sheet is open over the shell, which is how tests detect that the sheet has
        // closed.
        BottomSheet* sheet = shell() ? BottomSheet::openOver(shell()) : nullptr;
        return sheet ? sheet->content()->findChild<AddScreen*>() : nullptr;
    }

    // Types `term` into the open sheet, presses Enter and waits for the answer.
    void addTyped(const QString& term, QString& message)
    {
        AddScreen* add = addScreen();
        QVERIFY(add);
        // Taken before typing, so the wait can tell the new answer from the previous one.
        const QString before = add->message();
        QTest::keyClicks(add->field(), term);
        QTest::keyClick(add->field(), Qt::Key_Return);
        // Busy at once: a second Enter now would be dropped.
        QVERIFY(add->busy());
        // Allows up to 20 s for the server's translation and save.
        QTRY_VERIFY_WITH_TIMEOUT(!add->busy(), 20000);
        // Two answers with identical text in a row would fail here, even if both were correct.
        QVERIFY(add->message() != before);
        message = add->message();
    }

    // What the learner reads on a saved word: "✓ Đã lưu "term" = meaning. Sẽ nhắc ôn lại!"
    static QString savedMeaning(const QString& message, const QString& term)
    {
        const QString head = u"✓ Đã lưu \""_s + term + u"\" = "_s, tail = u". Sẽ nhắc ôn lại!"_s;
        if (!message.startsWith(head) || !message.endsWith(tail))
            return {};
        return message.mid(head.size(), message.size() - head.size() - tail.size());
    }

    // Both finders search the whole window and return null before the window exists or before the
    // screen is created.
    ReviewScreen* review() const { return _window ? _window->findChild<ReviewScreen*>() : nullptr; }
    WordbookScreen* wordbook() const { return _window ? _window->findChild<WordbookScreen*>() : nullptr; }

    // Sends Ctrl+<digit> to whatever has focus, the way a learner would: section 1 is Ctrl+2
    // because Key_1 + 1 is Key_2. It then waits until the shell reports that section.
    void select(int section)
    {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard focus");
        QTest::keyClick(focus, Qt::Key(Qt::Key_1 + section), Qt::ControlModifier);
        QTRY_COMPARE(shell()->index(), section);
    }

    // The key goes to the focused widget, not to a chosen one, so it tests the real keyboard path.
    void press(Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard focus");
        QTest::keyClick(focus, key);
    }

    // Waits up to 15 s for an exact match among all visible texts; on failure it prints every text
    // it saw, separated by " | ".
    void waitForText(const QString& text)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(visibleTexts(_window.get()).contains(text),
                                  qPrintable(u"no \"%1\" among: %2"_s.arg(text, visibleTexts(_window.get()).join(u" | "_s))),
                                  15000);
    }

private Q_SLOTS:
    // Brings up the server the same way as the other end-to-end tests, then builds the client's
    // services and signs a new learner in before any window exists.
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
        env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
        // The server must not pick up this variable from the test runner's environment.
        env.remove(u"LUMO_SECRET_KEY"_s);
        _server.setProcessEnvironment(env);
        _server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&_server, &QProcess::readyReadStandardError, this,
                [this] { _serverLog += _server.readAllStandardError(); });
        _server.start(QStringLiteral(LUMO_SERVER_BINARY),
                      {u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, _data.path(), u"--threads"_s, u"2"_s});
        QVERIFY2(_server.waitForStarted(10000), qPrintable(_server.errorString()));
        const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s);
        QRegularExpressionMatch m;
        QDeadlineTimer deadline(30000);
        while (!(m = listening.match(QString::fromUtf8(_serverLog))).hasMatch() && !deadline.hasExpired() &&
               _server.state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(m.hasMatch(), _serverLog.constData());
        _baseUrl = u"http://127.0.0.1:%1/v1"_s.arg(m.captured(1));

        // Exported before lumo::main runs in the first slot.
        qputenv("LUMO_API_BASE_URL", _baseUrl.toUtf8());
        // Cleared first, so only the six services provided below are present.
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(_store, u"secure credential store"_s);
        platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                               u"key-value preferences"_s);
        platform::registry().provide<platform::Accessibility>(std::make_shared<NoMotion>(), u"accessibility"_s);
        platform::registry().provide<platform::ImagePicker>(_picker, u"image picker"_s);
        platform::registry().provide<platform::AudioPlayerFactory>(std::make_shared<FetchingPlayerFactory>(),
                                                                   u"audio player"_s);
        platform::registry().provide<platform::TextToSpeechFactory>(_speech, u"text to speech"_s);

        // A new learner, signed in: the token is where the client looks for it.
        const QJsonObject account =
            post(u"/auth/register"_s, {{u"email"_s, u"lan.study@example.com"_s}, {u"password"_s, u"mat-khau-2"_s}});
        // The register reply carries the token; if it is empty, the whole reply is printed.
        const QString token = account.value(u"accessToken"_s).toString();
        QVERIFY2(!token.isEmpty(), qPrintable(QJsonDocument(account).toJson()));
        _store->items.insert(u"lm_token"_s, token);
    }

    void cleanupTestCase()
    {
        // The window goes first, while the server is still up.
        _window.reset();
        _server.terminate();
        if (!_server.waitForFinished(10000))
            _server.kill();
    }

    // Runs after every slot; when a slot failed, it prints the last 4000 bytes of the server log.
    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << QString::fromUtf8(_serverLog.right(4000));
    }

    // Builds the window that every later slot uses.
    void aNewLearnerHasNothingToReview()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1000, 800);
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _window->show();
        // Exposure and activation are awaited so a widget has keyboard focus; later slots send
        // keys through QApplication::focusWidget().
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        // Starts the real client inside the window; it signs in with the token stored in
        // initTestCase.
        test::await(lumo::main(_window.get()));
        QTRY_VERIFY(shell() && shell()->isLoggedIn());
        QTRY_VERIFY(review() && !review()->loading());
        waitForText(u"Hết thẻ cần ôn!"_s);
        QCOMPARE(review()->header()->subtitle(), u"Bạn đã ôn hết hôm nay 🎉"_s);
        // A brand-new account has no study days yet.
        QCOMPARE(review()->ring()->streak(), 0);
    }

    void aTypedWordIsTranslatedAndSavedThroughTheAddSheet()
    {
        // Ctrl+N to the focused widget opens the add sheet.
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard focus");
        QTest::keyClick(focus, Qt::Key_N, Qt::ControlModifier);
        QTRY_VERIFY_WITH_TIMEOUT(addScreen(), 15000);
        AddScreen* add = addScreen();
        // The field takes the keyboard when the sheet opens.
        QTRY_VERIFY_WITH_TIMEOUT(add->field()->hasFocus(), 15000);

        QString message;
        // Surrounding spaces are typed on purpose; savedMeaning looks for "resilient", so the
        // saved message must show the trimmed term.
        addTyped(u"  resilient "_s, message);
        // Stops here because a failure inside addTyped only returned from that helper.
        if (QTest::currentTestFailed())
            return;
        const QString meaning = savedMeaning(message, u"resilient"_s);
        QVERIFY2(!meaning.isEmpty(), qPrintable(message));
        // The server's own dictionary, in Vietnamese.
        QVERIFY2(meaning.contains(u"kiên cường"_s), qPrintable(meaning));
        // Kept for the wordbook and review slots, which look for this exact meaning.
        _saved.insert(u"resilient"_s, meaning);
        // The field is cleared after a save, ready for the next word.
        QVERIFY(add->field()->text().isEmpty());
        QVERIFY(add->messageLabel()->isVisible());
        QVERIFY(!add->progress()->isVisible());

        // The sheet stays open; the same word again is not stored twice.
        addTyped(u"Resilient"_s, message);
        if (QTest::currentTestFailed())
            return;
        // The capitalised spelling is caught as the same word; the notice quotes the input as
        // typed.
        QCOMPARE(message, u"\"Resilient\" đã có trong sổ từ."_s);
        QVERIFY(add->field()->text().isEmpty());
        // The sheet is still open, and the next slot relies on that.
        QVERIFY(BottomSheet::openOver(shell()));
    }

    // Uses the add sheet that the previous slot left open.
    void aWordReadFromAPictureIsShownThenSaved()
    {
        AddScreen* add = addScreen();
        QVERIFY(add);
        // The image is read into memory below, so the dir can disappear when this slot ends.
        QTemporaryDir dir;
        const QString png = dir.filePath(u"river.png"_s);
        QProcess convert;
        // DejaVu comes with fontconfig's defaults; ImageMagick's own default font may be missing.
        convert.start(u"convert"_s, {u"-size"_s, u"600x160"_s, u"xc:white"_s, u"-font"_s, u"DejaVu-Sans"_s, u"-fill"_s, u"black"_s,
                                    u"-pointsize"_s, u"72"_s, u"-gravity"_s, u"center"_s, u"-annotate"_s,
                                    u"0"_s, u"river"_s, png});
        // Fails on a timeout or a nonzero exit, showing the process error and stderr.
        QVERIFY2(convert.waitForFinished(30000) && convert.exitCode() == 0,
                 qPrintable(u"ImageMagick's convert: "_s + convert.errorString() +
                            QString::fromUtf8(convert.readAllStandardError())));
        QFile file(png);
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The next pick returns this path and the PNG bytes.
        _picker->next = platform::PickedImage{png, file.readAll()};

        QTest::mouseClick(add->ocrButton(), Qt::LeftButton);
        // Exactly one request reached the picker.
        QCOMPARE(_picker->asked, 1);
        // Up to 30 s for the server to read the image; the wait ends once the message starts with
        // "OCR".
        QTRY_VERIFY_WITH_TIMEOUT(!add->busy() && add->message().startsWith(u"OCR"_s), 30000);
        const QString prefix = u"OCR: \"river\" → "_s;
        // Something must follow the prefix, the translation of the word that was read.
        QVERIFY2(add->message().startsWith(prefix) && add->message().size() > prefix.size(),
                 qPrintable(add->message()));
        // Read, not saved: the learner saves what the picture said.
        QVERIFY(add->field()->text().isEmpty());
        QString message;
        addTyped(u"river"_s, message);
        if (QTest::currentTestFailed())
            return;
        const QString meaning = savedMeaning(message, u"river"_s);
        QVERIFY2(!meaning.isEmpty(), qPrintable(message));
        _saved.insert(u"river"_s, meaning);

        // Escape in the field closes the sheet; the wait confirms no sheet remains over the shell.
        QTest::keyClick(add->field(), Qt::Key_Escape);
        QTRY_VERIFY_WITH_TIMEOUT(!BottomSheet::openOver(shell()), 15000);
    }

    void theWordbookFindsTheWordAndShowsItsSenses()
    {
        // Section 1 is the wordbook, reached with Ctrl+2.
        select(1);
        QTRY_VERIFY_WITH_TIMEOUT(wordbook() && !wordbook()->loading(), 15000);
        // Titles of visible rows only; the search hides rows rather than removing them.
        const auto shownTitles = [this] {
            QStringList out;
            for (detail::VocabRow* row : wordbook()->list()->rows())
                if (row->isVisible())
                    out << row->title();
            return out;
        };
        // Two words: "resilient" and "river". The duplicate was not stored.
        QTRY_COMPARE_WITH_TIMEOUT(shownTitles().size(), 2, 15000);
        // Found by part of the word, as a learner types it.
        QTest::keyClicks(wordbook()->list()->searchField(), u"RESIL"_s);
        // The uppercase fragment still narrows the list to one row, so the search ignores case and
        // matches part of a word.
        QTRY_COMPARE_WITH_TIMEOUT(shownTitles().size(), 1, 15000);
        QVERIFY2(shownTitles().first().startsWith(u"resilient"_s), qPrintable(shownTitles().join(u" | "_s)));
        detail::VocabRow* resilient = nullptr;
        // After filtering, only one row is visible, so the last visible row is that row.
        for (detail::VocabRow* row : wordbook()->list()->rows())
            if (row->isVisible())
                resilient = row;
        QVERIFY(resilient);
        QTest::mouseClick(resilient->card(), Qt::LeftButton);
        // Wide enough for the detail beside the list.
        QVERIFY(wordbook()->twoPane());
        // Clicking the card opens the detail pane beside the list.
        QTRY_VERIFY_WITH_TIMEOUT(wordbook()->detailPane()->isVisible(), 15000);
        QCOMPARE(wordbook()->detailPane()->vocab().value(u"term"_s).toString(), u"resilient"_s);
        // The senses load after the pane appears, so the checks wait for loading to end.
        QTRY_VERIFY_WITH_TIMEOUT(!wordbook()->detailPane()->loading(), 15000);
        const QStringList shown = wordbook()->detailPane()->texts();
        const QString all = shown.join(u" | "_s);
        // The meaning saved through the add sheet must appear as one exact text in the detail
        // pane.
        QVERIFY2(shown.contains(_saved.value(u"resilient"_s)), qPrintable(all));
        QVERIFY2(shown.contains(u"Các nghĩa"_s), qPrintable(all));
        QVERIFY2(!wordbook()->detailPane()->groupCards().isEmpty(), qPrintable(all));
        // WordNet's senses with their Vietnamese, beyond the saved meaning.
        QVERIFY2(shown.contains(u"elastic; rebounds readily"_s), qPrintable(all));
        // The Vietnamese for the WordNet sense must appear somewhere in the joined text.
        QVERIFY2(all.contains(u"đàn hồi"_s), qPrintable(all));
        // Back to the review section (Ctrl+1), where the next slot starts.
        select(0);
    }

    void theReviewTakesEachWordByKeyboardAndByMouse()
    {
        // The finished state asks again.
        QPushButton* again = pushButton(_window.get(), u"Tải lại"_s);
        // The review was loaded before any word was saved, so it must be reloaded to see the two
        // new cards.
        QVERIFY(again);
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!review()->loading(), 15000);
        // Both saved words are due today.
        QCOMPARE(review()->header()->subtitle(), u"2 thẻ cần ôn hôm nay"_s);
        QCOMPARE(review()->ring()->total(), 2);

        // The card's front is found by looking for a saved term among the visible texts; returns
        // empty while no card is shown.
        const auto current = [this]() -> QString {
            const QStringList texts = visibleTexts(_window.get());
            for (const QString& term : _saved.keys())
                if (texts.contains(term))
                    return term;
            return {};
        };
        QTRY_VERIFY_WITH_TIMEOUT(!current().isEmpty(), 15000);

        // The first word by keyboard: Space flips, 3 grades "ok".
        const QString first = current();
        // Before flipping, the answer (the saved meaning) is not shown.
        QVERIFY(!visibleTexts(_window.get()).contains(_saved.value(first)));
        press(Qt::Key_Space);
        waitForText(_saved.value(first));
        // Key 3 is the "ok" grade; the wait then requires a different term on the card.
        press(Qt::Key_3);
        QTRY_VERIFY_WITH_TIMEOUT(!current().isEmpty() && current() != first, 15000);
        QCOMPARE(review()->ring()->done(), 1);

        // The second by mouse: its recording, the button, then "Dễ".
        const QString second = current();
        // Found by accessible name; if several match, the last one wins.
        QAbstractButton* speaker = nullptr;
        for (QAbstractButton* b : visibleChildren<QAbstractButton>(review()))
            if (b->accessibleName() == u"Phát âm"_s)
                speaker = b;
        QVERIFY(speaker);
        QTest::mouseClick(speaker, Qt::LeftButton);
        // For example, the word "river" gives /v1/audio/us/river.wav.
        const QString path = u"/v1/audio/us/"_s + second + u".wav"_s;
        // Only the first fetch is checked, and it must be this card's recording.
        QTRY_VERIFY_WITH_TIMEOUT(!FetchingPlayer::fetched.isEmpty(), 20000);
        const FetchingPlayer::Fetched& heard = FetchingPlayer::fetched.first();
        QVERIFY2(heard.url.path() == path, qPrintable(heard.url.toString()));
        QCOMPARE(heard.status, 200);
        // A WAV file starts with "RIFF" at byte 0 and "WAVE" at byte 8; on failure the first 16
        // bytes are printed in hex.
        QVERIFY2(heard.body.startsWith("RIFF") && heard.body.mid(8, 4) == "WAVE", heard.body.left(16).toHex().constData());
        // The server's own access log must show the same GET answered with 200.
        QTRY_VERIFY_WITH_TIMEOUT(_serverLog.contains("GET " + path.toUtf8() + " 200"), 15000);
        // Played, so nothing was spoken instead.
        for (const auto& engine : _speech->made)
            QVERIFY(!engine || engine->spoken().isEmpty());

        // "Hiện đáp án" is the mouse way to flip the card.
        QPushButton* show = pushButton(_window.get(), u"Hiện đáp án"_s);
        QVERIFY(show);
        QTest::mouseClick(show, Qt::LeftButton);
        waitForText(_saved.value(second));
        // The "Dễ" grade button, found by its label among the visible grade buttons.
        GradeButton* easy = gradeButton(_window.get(), u"Dễ"_s);
        QVERIFY(easy);
        QTest::mouseClick(easy, Qt::LeftButton);

        // "ok" on a new word brings it back within minutes; "easy" sends it to
        // another day. Either way nothing is due right now.
        waitForText(u"Hết thẻ cần ôn!"_s);
        // Two grades in total, one by keyboard and one by mouse.
        QCOMPARE(review()->graded(), 2);
        QCOMPARE(review()->ring()->done(), 2);
    }

    void theStatisticsMoved()
    {
        // Today counts as a study day now.
        QCOMPARE(review()->ring()->streak(), 1);
        // Asks the server itself, through the client's Api, rather than the screen.
        const QJsonObject stats = test::await(api().stats());
        QCOMPARE(stats.value(u"reviewedToday"_s).toInt(), 2);
        QCOMPARE(stats.value(u"streak"_s).toInt(), 1);
        // totalCards counts both saved words.
        QCOMPARE(stats.value(u"totalCards"_s).toInt(), 2);
    }
};

QTEST_MAIN(StudyEndToEndTest)
#include "e2e_study_test.moc"
