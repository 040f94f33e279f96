// Speaking practice end to end: the real speaking section with the real
// PocketSphinx recogniser (its file input fed a synthesised word) against the
// real lumo-server's scorer. "sink" read for "think" must score under the cap
// with advice about /θ/; "think" itself must score high.

#include "api.h"
#include "platform/services/registry.h"
#include "screens/speak_screen.h"
#include "sphinx_recognizer.h"
#include "support/await.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/styled_text.h"

#include <QDeadlineTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <signal.h>
#include <sys/prctl.h>

using namespace lumo;
using namespace Qt::StringLiterals;

// Each test synthesises one word to a WAV file in _data and runs one turn of SpeakScreen with that
// file as the recogniser's input. It then checks the JSON reply that the real server's scorer
// sends back. initTestCase must run first: it starts the server, fills the registry, registers an
// account and saves "think" as its only vocabulary item.
class SpeakEndToEndTest : public QObject {
    Q_OBJECT

    QTemporaryDir _data;
    // Started once in initTestCase and stopped in cleanupTestCase, so both tests talk to the same
    // server and the same account.
    QProcess _server;
    // Grows with every readyReadStandardError signal; initTestCase scans the whole text for the
    // "listening on" line to learn the port.
    QByteArray _serverLog;

    // Writes "<word>.wav" into the temporary data dir and returns its path. The synthesiser's exit
    // status is not checked, so a failed synthesis shows up later as a recogniser or score error
    // in speak().
    QString synthesise(const QString& word)
    {
        const QString out = _data.filePath(word + u".wav"_s);
        QProcess flite;
        flite.start(u"flite"_s, {u"-voice"_s, u"slt"_s, u"-t"_s, word, u"-o"_s, out});
        flite.waitForFinished(30000);
        return out;
    }

    // One turn of the speaking section on `wav`; the server's reply.
    QJsonObject speak(const QString& wav)
    {
        // Set before the screen is created, so the Sphinx recogniser reads this file instead of a
        // microphone.
        qputenv(host::SphinxSpeechRecognizer::inputVariable, wav.toLocal8Bit());
        // The scope is local, so the screen and its state are destroyed when speak returns and
        // every call starts from a fresh screen.
        ThemeScope scope;
        auto* layout = new QVBoxLayout(&scope);
        auto* screen = new SpeakScreen;
        layout->addWidget(screen);
        scope.resize(600, 800);
        scope.show();
        // The screen first needs a word to practise; until current() has a value the mic cannot be
        // used, and a 20 s timeout becomes an error reply rather than a failed check.
        if (!QTest::qWaitFor([&] { return screen->current().has_value(); }, 20000))
            return {{u"error"_s, u"no word"_s}};
        // The point (55, 55) is in the mic button's own coordinates, not the window's.
        QTest::mouseClick(screen->micButton(), Qt::LeftButton, {}, QPoint(55, 55));
        if (!QTest::qWaitFor([&] { return screen->listening(); }, 20000))
            return {{u"error"_s, u"not listening: "_s + screen->status()}};
        // "done" may end listening before the score arrives.
        QTest::qWaitFor([&] { return screen->result().has_value() || (!screen->listening() && !screen->status().isEmpty()); },
                        60000);
        // The wait above can end on the score, on a status message after listening stops, or on
        // the 60 s deadline; only the first case yields a result.
        if (!screen->result())
            return {{u"error"_s, u"no score: "_s + screen->status()}};
        return *screen->result();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(u"flite"_s).isEmpty())
            QSKIP("flite (the synthesiser for the test words) is not installed");
        // The same temporary dir holds the server's data and the synthesised WAV files.
        QVERIFY(_data.isValid());
        // The server inherits the whole system environment plus the two overrides below.
        auto env = QProcessEnvironment::systemEnvironment();
        env.insert(u"LUMO_PWHASH_OPS"_s, u"1"_s);
        env.insert(u"LUMO_PWHASH_MEM"_s, u"8192"_s);
        _server.setProcessEnvironment(env);
        // Runs in the child before exec: the kernel sends SIGTERM to the server if this test
        // process dies, so no server outlives a crashed run.
        _server.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
        connect(&_server, &QProcess::readyReadStandardError, this,
                [this] { _serverLog += _server.readAllStandardError(); });
        // Port 0 lets the OS choose a free port; the server reports the chosen one on stderr.
        _server.start(QStringLiteral(LUMO_SERVER_BINARY),
                      {u"--listen"_s, u"127.0.0.1:0"_s, u"--data"_s, _data.path(), u"--threads"_s, u"2"_s});
        QVERIFY2(_server.waitForStarted(10000), qPrintable(_server.errorString()));
        const QRegularExpression listening(u"listening on 127\\.0\\.0\\.1:(\\d+)"_s);
        QRegularExpressionMatch m;
        QDeadlineTimer deadline(30000);
        // Polls every 50 ms until the log shows the port, 30 s pass, or the server exits.
        // Afterwards m holds the last match attempt, and the check below shows the log if it
        // failed.
        while (!(m = listening.match(QString::fromUtf8(_serverLog))).hasMatch() && !deadline.hasExpired() &&
               _server.state() == QProcess::Running)
            QTest::qWait(50);
        QVERIFY2(m.hasMatch(), _serverLog.constData());

        // Cleared first, so only the two services provided here are present.
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(std::make_shared<test::MemoryCredentialStore>(),
                                                               u"store"_s);
        platform::registry().provide<platform::SpeechRecognizer>(std::make_shared<host::SphinxSpeechRecognizer>(),
                                                                u"speech recognition"_s);
        api().baseUrl = u"http://127.0.0.1:%1/v1"_s.arg(m.captured(1));
        // A fresh account on an empty data dir; the single saved vocab item "think" is the word
        // the speaking section can offer.
        test::await(api().registerAccount(u"noi.e2e@example.com"_s, u"mat-khau-1"_s));
        test::await(api().saveVocab(QJsonObject{{u"term"_s, u"think"_s}, {u"sourceType"_s, u"manual"_s}}));
    }

    void cleanupTestCase()
    {
        // terminate sends SIGTERM; if the server has not exited within 10 s it is killed.
        _server.terminate();
        if (!_server.waitForFinished(10000))
            _server.kill();
    }

    void sinkForThinkIsCappedWithAdviceAboutTheSound()
    {
        const QJsonObject reply = speak(synthesise(u"sink"_s));
        QVERIFY2(reply.contains(u"score"_s), qPrintable(reply.value(u"error"_s).toString()));
        // "sink" must land strictly below 60; the score is printed on failure.
        QVERIFY2(reply.value(u"score"_s).toDouble() < 60, qPrintable(QString::number(reply.value(u"score"_s).toDouble())));
        // The feedback must name the /θ/ sound in its Vietnamese advice text.
        QVERIFY2(reply.value(u"feedback"_s).toString().contains(u"Âm /θ/ trong"_s),
                 qPrintable(reply.value(u"feedback"_s).toString()));
    }

    void thinkScoresHigh()
    {
        const QJsonObject reply = speak(synthesise(u"think"_s));
        QVERIFY2(reply.contains(u"score"_s), qPrintable(reply.value(u"error"_s).toString()));
        // A correct reading must get exactly 100, not merely a high score.
        QCOMPARE(reply.value(u"score"_s).toDouble(), 100.0);
    }
};

QTEST_MAIN(SpeakEndToEndTest)
#include "e2e_speak_test.moc"
