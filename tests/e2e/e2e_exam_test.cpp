// A new learner sits a TOEIC and an IELTS paper against the real lumo-server
// with its bundled papers: the list, the whole paper with its listening parts
// (the recording fetched as the player would), every answer given through the
// widgets, the submission and the scores on each test's own scale. With
// LUMO_SCREENSHOT_DIR set the list, a listening part and a result are saved
// there (LUMO_SCREENSHOT_THEME=dark for the dark ones).

#include "api.h"
#include "platform/services/registry.h"
#include "screens/exam_screen.h"
#include "screens/exam_screen_p.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "support/finders.h"
#include "support/real_server.h"
#include "theme.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QComboBox>
#include <QEventLoop>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QVBoxLayout>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Sits two bundled papers through the exam screen against a real server, answering every question
// from the paper's own JSON file and checking the scores shown after submission. The key is read
// from the bundled file, which yields an empty object when it cannot be opened. takeWithTheKey
// opens the paper from the list, finds each question widget by its questionId property and answers
// it through the control that fits the question's kind. submit then waits for scores, which
// scoreRows reads off the screen. Both slots share one screen and one account registered in
// initTestCase, and the first returns to the list before the second runs.
QJsonObject bundledPaper(const QString& id)
{
    QFile f(QStringLiteral(LUMO_BUNDLED_EXAMS) + u'/' + id + u".json"_s);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QJsonDocument::fromJson(f.readAll()).object();
}

// Every question of a paper file by id, with its key.
QHash<QString, QJsonObject> keysOf(const QJsonObject& paper)
{
    // Walks sections, then parts, then questions; a repeated id keeps the last question read.
    QHash<QString, QJsonObject> out;
    for (const QJsonValue& s : paper.value(u"sections"_s).toArray())
        for (const QJsonValue& p : s.toObject().value(u"parts"_s).toArray())
            for (const QJsonValue& q : p.toObject().value(u"questions"_s).toArray())
                out.insert(q.toObject().value(u"id"_s).toString(), q.toObject());
    return out;
}

// The written answer given to every essay question; the band it earns is only checked to lie in
// range, never compared with a fixed value.
const QString kEssay = u"Many people believe that the way we live and work has changed a great deal in recent years, and "
                       "I agree that these changes bring both benefits and problems. On the one hand, modern technology "
                       "allows people to communicate instantly, study online and find information in seconds. Families "
                       "who live far apart can talk every day, and workers can often choose where they work. On the "
                       "other hand, many people now spend too much time in front of screens, which can harm their "
                       "health, their sleep and their relationships. Children in particular may find it difficult to "
                       "concentrate when they are constantly distracted by notifications. In my opinion, governments "
                       "and schools should encourage a sensible balance, for example by teaching digital skills "
                       "together with the habits of exercise, reading and face-to-face conversation. Employers could "
                       "also respect the private time of their staff. Overall, I believe the advantages are greater "
                       "than the disadvantages, provided that individuals make careful choices and that society "
                       "supports them with clear guidance and reliable public services."_s;

} // namespace

// One window, one screen, one account and the fake services serve the whole run; each slot starts
// from the state the previous one left.
class ExamEndToEndTest : public QObject {
    Q_OBJECT

    test::RealServer _server;
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    std::shared_ptr<test::FakeAudioPlayerFactory> _players = std::make_shared<test::FakeAudioPlayerFactory>();
    // Kept as a member so initTestCase can set its state before providing it to the registry.
    std::shared_ptr<test::FakeAccessibility> _a11y = std::make_shared<test::FakeAccessibility>();
    std::unique_ptr<ThemeScope> _scope;
    ExamScreen* _screen = nullptr;

    // A paper card is recognised by having a paperId property at all; its accessible name must
    // equal the paper's title from the bundled file.
    QWidget* paperCard(const QString& title) const
    {
        for (auto* w : test::visibleChildren<QWidget>(_scope.get()))
            if (w->property("paperId").isValid() && w->accessibleName() == title)
                return w;
        return nullptr;
    }
    bool shows(const QString& text) const
    {
        for (auto* l : test::visibleChildren<QLabel>(_scope.get()))
            if (l->text() == text || l->accessibleName() == text)
                return true;
        return false;
    }
    // Maps each visible scoreRow's scoreName text to its scoreValue text; both labels must exist
    // in every such row.
    QMap<QString, QString> scoreRows() const
    {
        QMap<QString, QString> rows;
        for (auto* row : test::visibleChildren<QWidget>(_scope.get()))
            if (row->objectName() == u"scoreRow"_s)
                rows.insert(row->findChild<QLabel*>(u"scoreName"_s)->text(), row->findChild<QLabel*>(u"scoreValue"_s)->text());
        return rows;
    }
    // The view as it is now, in the theme the run started in (LUMO_SCREENSHOT_THEME=dark
    // starts it dark).
    void save(const QString& name)
    {
        // Without LUMO_SCREENSHOT_DIR nothing is saved. Otherwise events are processed for 100 ms
        // before the grab, and the file name ends by the current brightness, e.g.
        // exam-list-light.png.
        const QString dir = qEnvironmentVariable("LUMO_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QTest::qWait(100);
        const bool dark = _scope->brightness() == Brightness::dark;
        QVERIFY(_scope->grab().save(dir + u"/exam-"_s + name + (dark ? u"-dark.png"_s : u"-light.png"_s)));
    }

    // Opens the paper from the list of `chip` and answers every question as
    // its key says (essays with a written answer).
    void takeWithTheKey(const QString& chip, const QString& id)
    {
        // An empty object means the bundled file could not be read as a JSON object; the id is
        // printed as the failure message.
        const QJsonObject file = bundledPaper(id);
        QVERIFY2(!file.isEmpty(), qPrintable(id));
        const auto keys = keysOf(file);
        QTest::mouseClick(test::pushButton(_scope.get(), chip), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(paperCard(file.value(u"title"_s).toString()), 20000);
        // The card is clicked 20 px in from its top-left corner rather than at its centre.
        QTest::mouseClick(paperCard(file.value(u"title"_s).toString()), Qt::LeftButton, {}, QPoint(20, 20));
        QTRY_VERIFY_WITH_TIMEOUT(_screen->currentPaper().has_value(), 20000);
        QVERIFY(_screen->attemptId().has_value());
        // The paper as the client received it must contain no explanationVi anywhere in its JSON.
        QCOMPARE(QJsonDocument(*_screen->currentPaper()).toJson().contains("explanationVi"), false);

        int answered = 0;
        // Every widget with a non-empty questionId property counts as one question; its id must be
        // in the file's key.
        for (QWidget* q : _scope->findChildren<QWidget*>()) {
            const QString qid = q->property("questionId").toString();
            if (qid.isEmpty())
                continue;
            QVERIFY2(keys.contains(qid), qPrintable(qid));
            const QJsonObject key = keys.value(qid);
            const QString kind = key.value(u"kind"_s).toString();
            if (kind == u"mcq"_s || kind == u"truefalse"_s) {
                auto* group = q->findChild<QButtonGroup*>();
                // The key's answer is used as the id of the option's button in the question's
                // button group.
                QVERIFY(group && group->button(key.value(u"answer"_s).toInt()));
                QAbstractButton* option = group->button(key.value(u"answer"_s).toInt());
                // The click lands 12 px from the option's left edge, halfway down.
                QTest::mouseClick(option, Qt::LeftButton, {}, QPoint(12, option->height() / 2));
            } else if (kind == u"matching"_s) {
                auto* box = q->findChild<QComboBox*>();
                QVERIFY(box);
                box->setFocus();
                // The loop presses Down answer + 1 times, so an answer of 2 moves three rows from
                // where the focused box starts.
                for (int i = 0; i <= key.value(u"answer"_s).toInt(); ++i)
                    QTest::keyClick(box, Qt::Key_Down);
            } else if (kind == u"short"_s) {
                auto* field = q->findChild<QLineEdit*>();
                QVERIFY(field);
                // The first accepted answer is typed upper-cased and wrapped in spaces, so the
                // full scores asserted later also cover answers typed this way.
                QTest::keyClicks(field, u" "_s + key.value(u"answers"_s).toArray().first().toString().toUpper() + u" "_s);
            } else {
                auto* field = q->findChild<QPlainTextEdit*>();
                QVERIFY(field);
                // Any other kind is treated as an essay and gets the shared essay text.
                field->setPlainText(kEssay);
            }
            ++answered;
        }
        // Every key in the file must have been matched by a widget, and the screen must hold one
        // answer per widget answered.
        QCOMPARE(answered, int(keys.size()));
        QCOMPARE(_screen->answers().size(), answered);
    }

    void submit()
    {
        // The submit button is found by its label; scores may take up to 30 s to arrive.
        QAbstractButton* button = test::pushButton(_scope.get(), u"Nộp bài & chấm điểm"_s);
        QVERIFY(button);
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(_screen->scores().has_value(), 30000);
    }

    // What the media player is handed: fetched the same way, a real recording.
    void fetchRecording(const QUrl& url)
    {
        // A fresh network manager and a local event loop that quits when the reply finishes make
        // the fetch blocking; the reply must be a 200 with audio/wav content and a RIFF body.
        QNetworkAccessManager net;
        std::unique_ptr<QNetworkReply> reply(net.get(QNetworkRequest(url)));
        QEventLoop loop;
        connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        QCOMPARE(reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
        QCOMPARE(reply->header(QNetworkRequest::ContentTypeHeader).toString(), u"audio/wav"_s);
        const QByteArray wav = reply->readAll();
        QVERIFY(wav.startsWith("RIFF"));
        QVERIFY2(wav.size() > 32000, QByteArray::number(wav.size()).constData());  // over a second at 16 kHz
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(_server.start(), _server.log().constData());
        test::provideMemoryStores(_store);
        // The third argument is true only when LUMO_SCREENSHOT_THEME is dark; it is set before the
        // service is provided, so the window starts in that state.
        _a11y->set(false, 1.0, qEnvironmentVariable("LUMO_SCREENSHOT_THEME") == u"dark"_s);
        platform::registry().provide<platform::Accessibility>(_a11y, u"a11y"_s);
        platform::registry().provide<platform::AudioPlayerFactory>(_players, u"audio"_s);
        api().baseUrl = _server.origin() + u"/v1"_s;
        api().token.reset();
        test::await(api().registerAccount(u"lan.exam@example.com"_s, u"mat-khau-1"_s));

        _scope = std::make_unique<ThemeScope>();
        auto* layout = new QVBoxLayout(_scope.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _screen = new ExamScreen;
        _screen->setAutoFillBackground(true);
        layout->addWidget(_screen);
        _scope->resize(760, 980);
        _scope->show();
        QVERIFY(QTest::qWaitForWindowExposed(_scope.get()));
        // The paper list loads once the screen is shown; slots start only after loading ends.
        QTRY_VERIFY_WITH_TIMEOUT(!_screen->loading(), 20000);
    }

    void cleanupTestCase()
    {
        _scope.reset();
        _server.stop();
    }

    void aToeicPaperAnsweredByItsKeyScoresTheTopOfTheScale()
    {
        // Waits for the card so the saved list shows the loaded papers.
        QTRY_VERIFY(paperCard(bundledPaper(u"toeic-01"_s).value(u"title"_s).toString()));
        save(u"list"_s);
        takeWithTheKey(u"TOEIC"_s, u"toeic-01"_s);

        // The first listening part: its button plays the server's recording.
        auto* listen = qobject_cast<detail::AudioButton*>(test::pushButton(_scope.get(), u"Nghe (bấm để nghe lại)"_s));
        QVERIFY(listen);
        // The listening button is found by its label and cast to the audio button type;
        // ensureWidgetVisible scrolls it into view before the click.
        _scope->findChild<QScrollArea*>()->ensureWidgetVisible(listen);
        QTest::mouseClick(listen, Qt::LeftButton);
        // player() is the fake player the factory made, which records every URL it plays.
        auto* player = qobject_cast<test::FakeAudioPlayer*>(listen->player());
        QTRY_COMPARE(player->played.size(), 1);
        // Only the start of the URL is compared, up to the paper id and the text after it.
        QVERIFY(player->played.first().toString().startsWith(_server.origin() + u"/v1/audio/exams/toeic-01-s0p"_s));
        fetchRecording(player->played.first());
        save(u"listening"_s);

        submit();
        const auto rows = scoreRows();
        // Answers taken from the key give the top of each section's scale: 495 and 495, 990 in
        // total.
        QCOMPARE(rows.value(u"Nghe"_s), u"495"_s);
        QCOMPARE(rows.value(u"Đọc"_s), u"495"_s);
        QCOMPARE(rows.value(u"Tổng"_s), u"990"_s);
        // The label the server sent must be shown on screen and must contain "ước tính".
        QVERIFY(shows(_screen->scores()->value(u"label"_s).toString()));
        QVERIFY(_screen->scores()->value(u"label"_s).toString().contains(u"ước tính"_s));
        save(u"result"_s);
        // Going back to the list leaves the screen ready for the next slot.
        QTest::mouseClick(test::pushButton(_scope.get(), u"Về danh sách đề"_s), Qt::LeftButton);
    }

    void anIeltsPaperScoresInBandsWithTheOverallRounded()
    {
        // Starts from the list shown after the previous slot.
        takeWithTheKey(u"IELTS"_s, u"ielts-01"_s);
        auto* listen = qobject_cast<detail::AudioButton*>(test::pushButton(_scope.get(), u"Nghe (bấm để nghe lại)"_s));
        QVERIFY(listen);
        // Here the recording URL is read from the button directly, with no click.
        fetchRecording(listen->url());
        submit();
        const auto rows = scoreRows();
        QCOMPARE(rows.value(u"Nghe"_s), u"9"_s);
        QCOMPARE(rows.value(u"Đọc"_s), u"9"_s);
        // Writing and speaking come from the essay and the server's grading, so each is only
        // checked to be a whole or half band from 4 to 9; fmod(band * 2, 1.0) is 0 only for such
        // values, e.g. 6.5 gives 13.
        for (const QString& skill : {u"Viết"_s, u"Nói"_s}) {
            bool ok = false;
            const double band = rows.value(skill).toDouble(&ok);
            QVERIFY2(ok && band >= 4.0 && band <= 9.0 && std::fmod(band * 2, 1.0) == 0, qPrintable(skill + rows.value(skill)));
        }
        qInfo() << "IELTS writing" << rows.value(u"Viết"_s) << "speaking" << rows.value(u"Nói"_s) << "overall" << rows.value(u"Overall"_s);
        // The overall is the mean of the four bands, rounded to the nearest half with halves going
        // up: writing 6 and speaking 5 give 29 / 4 = 7.25, then floor(14.5 + 0.5) / 2 = 7.5.
        const double mean = (9.0 + 9.0 + rows.value(u"Viết"_s).toDouble() + rows.value(u"Nói"_s).toDouble()) / 4.0;
        QCOMPARE(rows.value(u"Overall"_s).toDouble(), std::floor(mean * 2 + 0.5) / 2);
    }
};

QTEST_MAIN(ExamEndToEndTest)
#include "e2e_exam_test.moc"
