// A learner's day against the real lumo-server in the real Lumo window: words
// go into the wordbook, and the review section takes them through flip and
// grade, by keyboard and by mouse, until the day's statistics have moved.
//
// The slots form one story and run in order.

#include "api.h"
#include "main.h"
#include "platform/services/accessibility.h"
#include "platform/services/registry.h"
#include "screens/review_screen.h"
#include "screens/review_screen_p.h"
#include "screens/wordbook_screen.h"
#include "screens/wordbook_screen_p.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "widgets.h"
#include "widgets_p.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QProcess>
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

template <class T>
QList<T*> visibleChildren(const QWidget* root)
{
    QList<T*> out;
    for (T* w : root->findChildren<T*>())
        if (w->isVisible())
            out << w;
    return out;
}

// Every text a person can read in `root`, whatever widget draws it.
QStringList visibleTexts(const QWidget* root)
{
    QStringList out;
    for (auto* l : visibleChildren<QLabel>(root))
        out << l->text();
    for (auto* t : visibleChildren<detail::ThemedText>(root))
        out << t->text();
    for (auto* t : visibleChildren<GradientText>(root))
        out << t->title();
    return out;
}

QPushButton* pushButton(const QWidget* root, const QString& text)
{
    for (QPushButton* b : visibleChildren<QPushButton>(root))
        if (b->text() == text)
            return b;
    return nullptr;
}

GradeButton* gradeButton(const QWidget* root, const QString& label)
{
    for (GradeButton* b : visibleChildren<GradeButton>(root))
        if (b->label() == label)
            return b;
    return nullptr;
}

class NoMotion : public platform::Accessibility {
public:
    bool reducedMotion() const override { return true; }
    double textScale() const override { return 1.0; }
    bool darkMode() const override { return false; }
};

} // namespace

class StudyEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir _data;
    QProcess _server;
    QByteArray _serverLog;
    QString _baseUrl;
    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    std::unique_ptr<QWidget> _window;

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
        reply->deleteLater();
        return out;
    }

    RootShell* shell() const
    {
        auto* app = _window ? _window->findChild<LumoApp*>() : nullptr;
        return app ? app->shell() : nullptr;
    }

    ReviewScreen* review() const { return _window ? _window->findChild<ReviewScreen*>() : nullptr; }
    WordbookScreen* wordbook() const { return _window ? _window->findChild<WordbookScreen*>() : nullptr; }

    void select(int section)
    {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard focus");
        QTest::keyClick(focus, Qt::Key(Qt::Key_1 + section), Qt::ControlModifier);
        QTRY_COMPARE(shell()->index(), section);
    }

    void press(Qt::Key key)
    {
        QWidget* focus = QApplication::focusWidget();
        QVERIFY2(focus, "nothing has the keyboard focus");
        QTest::keyClick(focus, key);
    }

    void waitForText(const QString& text)
    {
        QTRY_VERIFY2_WITH_TIMEOUT(visibleTexts(_window.get()).contains(text),
                                  qPrintable(u"no \"%1\" among: %2"_s.arg(text, visibleTexts(_window.get()).join(u" | "_s))),
                                  15000);
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(_data.isValid());
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
        env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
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

        qputenv("LUMO_API_BASE_URL", _baseUrl.toUtf8());
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(_store, u"secure credential store"_s);
        platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                               u"key-value preferences"_s);
        platform::registry().provide<platform::Accessibility>(std::make_shared<NoMotion>(), u"accessibility"_s);

        // A new learner, signed in: the token is where the client looks for it.
        const QJsonObject account =
            post(u"/auth/register"_s, {{u"email"_s, u"lan.study@example.com"_s}, {u"password"_s, u"mat-khau-2"_s}});
        const QString token = account.value(u"accessToken"_s).toString();
        QVERIFY2(!token.isEmpty(), qPrintable(QJsonDocument(account).toJson()));
        _store->items.insert(u"lm_token"_s, token);
    }

    void cleanupTestCase()
    {
        _window.reset();
        _server.terminate();
        if (!_server.waitForFinished(10000))
            _server.kill();
    }

    void cleanup()
    {
        if (QTest::currentTestFailed())
            qWarning().noquote() << "server log:\n" << QString::fromUtf8(_serverLog.right(4000));
    }

    void aNewLearnerHasNothingToReview()
    {
        _window = std::make_unique<QWidget>();
        _window->resize(1000, 800);
        auto* layout = new QVBoxLayout(_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        _window->show();
        QVERIFY(QTest::qWaitForWindowExposed(_window.get()));
        _window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(_window.get()));
        test::await(lumo::main(_window.get()));
        QTRY_VERIFY(shell() && shell()->isLoggedIn());
        QTRY_VERIFY(review() && !review()->loading());
        waitForText(u"Hết thẻ cần ôn!"_s);
        QCOMPARE(review()->header()->subtitle(), u"Bạn đã ôn hết hôm nay 🎉"_s);
        QCOMPARE(review()->ring()->streak(), 0);
    }

    void wordsGoIntoTheWordbook()
    {
        for (const auto& [term, meaning, sentence] :
             {std::tuple{u"apple"_s, u"quả táo"_s, u"An apple a day keeps the doctor away."_s},
              std::tuple{u"river"_s, u"dòng sông"_s, QString()}}) {
            QJsonObject word{{u"term"_s, term}, {u"meaningVi"_s, meaning}, {u"sourceType"_s, u"manual"_s}};
            if (!sentence.isEmpty())
                word.insert(u"sourceSentence"_s, sentence);
            const QJsonObject saved = test::await(api().saveVocab(word));
            QCOMPARE(saved.value(u"term"_s).toString(), term);
        }
    }

    void theWordbookListsThemAndOpensOne()
    {
        select(1);
        QTRY_VERIFY(wordbook() && !wordbook()->loading());
        detail::VocabRow* apple = nullptr;
        QTRY_VERIFY([&] {
            for (detail::VocabRow* row : wordbook()->list()->rows())
                if (row->isVisible() && row->title().trimmed() == u"apple"_s)
                    apple = row;
            return apple != nullptr;
        }());
        QCOMPARE(wordbook()->list()->rows().size(), 2);
        QTest::mouseClick(apple->card(), Qt::LeftButton);
        // Wide enough for the detail beside the list.
        QVERIFY(wordbook()->twoPane());
        QTRY_VERIFY(wordbook()->detailPane()->isVisible());
        QCOMPARE(wordbook()->detailPane()->vocab().value(u"term"_s).toString(), u"apple"_s);
        QTRY_VERIFY(!wordbook()->detailPane()->loading());
        const QStringList shown = wordbook()->detailPane()->texts();
        QVERIFY2(shown.contains(u"quả táo"_s), qPrintable(shown.join(u" | "_s)));
        QVERIFY2(shown.join(u' ').contains(u"An apple a day keeps the doctor away."_s), qPrintable(shown.join(u" | "_s)));
        select(0);
    }

    void theReviewTakesEachWordByKeyboardAndByMouse()
    {
        // The finished state asks again.
        QPushButton* again = pushButton(_window.get(), u"Tải lại"_s);
        QVERIFY(again);
        QTest::mouseClick(again, Qt::LeftButton);
        QTRY_VERIFY(!review()->loading());
        QCOMPARE(review()->header()->subtitle(), u"2 thẻ cần ôn hôm nay"_s);
        QCOMPARE(review()->ring()->total(), 2);

        // The first word by keyboard: Space flips, 3 grades "ok".
        waitForText(u"apple"_s);
        QVERIFY(!visibleTexts(_window.get()).contains(u"quả táo"_s));
        press(Qt::Key_Space);
        waitForText(u"quả táo"_s);
        press(Qt::Key_3);
        waitForText(u"river"_s);
        QCOMPARE(review()->ring()->done(), 1);

        // The second by mouse: the button, then "Dễ".
        QPushButton* show = pushButton(_window.get(), u"Hiện đáp án"_s);
        QVERIFY(show);
        QTest::mouseClick(show, Qt::LeftButton);
        waitForText(u"dòng sông"_s);
        GradeButton* easy = gradeButton(_window.get(), u"Dễ"_s);
        QVERIFY(easy);
        QTest::mouseClick(easy, Qt::LeftButton);

        // "ok" on a new word brings it back within minutes; "easy" sends it to
        // another day. Either way nothing is due right now.
        waitForText(u"Hết thẻ cần ôn!"_s);
        QCOMPARE(review()->graded(), 2);
        QCOMPARE(review()->ring()->done(), 2);
    }

    void theStatisticsMoved()
    {
        // Today counts as a study day now.
        QCOMPARE(review()->ring()->streak(), 1);
        const QJsonObject stats = test::await(api().stats());
        QCOMPARE(stats.value(u"reviewedToday"_s).toInt(), 2);
        QCOMPARE(stats.value(u"streak"_s).toInt(), 1);
        QCOMPARE(stats.value(u"totalCards"_s).toInt(), 2);
    }
};

QTEST_MAIN(StudyEndToEndTest)
#include "e2e_study_test.moc"
