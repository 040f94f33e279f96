// The PocketSphinx recogniser through its file input: synthesised words (a
// word, its minimal pair) decoded against the expected word's grammar,
// silence ending the turn at the pause limit, and the availability answers.

#include "speech_grammar.h"
#include "sphinx_recognizer.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

using namespace lumo;
using namespace lumo::host;
using namespace std::chrono_literals;

namespace {

// Dictionary file of the default model: initTestCase skips every test when it is absent, and the
// grammar test loads its phone dictionary from it.
const QString dictPath = SphinxSpeechRecognizer::Model{}.dictionary;

// Writes a mono 16-bit PCM WAV holding `seconds` of zero samples, so the recogniser hears nothing
// but silence. The fmt fields go in this order: chunk length 16, format 1 (PCM), 1 channel, 16000
// Hz, 32000 bytes per second, block align 2, 16 bits per sample.
void writeSilence(const QString& path, int seconds)
{
    // Two bytes per sample; for example, 10 s at a 16000 Hz rate gives 320000 data bytes.
    const quint32 bytes = quint32(seconds * SphinxSpeechRecognizer::sampleRate * 2);
    QByteArray h("RIFF");
    auto u32 = [&](quint32 v) { char b[4]; qToLittleEndian(v, b); h.append(b, 4); };
    auto u16 = [&](quint16 v) { char b[2]; qToLittleEndian(v, b); h.append(b, 2); };
    // The RIFF size leaves out its own 8-byte prefix: the 36 header bytes that follow, plus the
    // samples.
    u32(36 + bytes);
    h += "WAVEfmt ";
    u32(16); u16(1); u16(1); u32(16000); u32(32000); u16(2); u16(16);
    h += "data";
    u32(bytes);
    QFile f(path);
    // On failure QVERIFY returns from this helper only, and nothing is written; the calling test
    // is already marked failed.
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(h);
    f.write(QByteArray(int(bytes), '\0'));
}

} // namespace

class SphinxRecognizerTest : public QObject {
    Q_OBJECT

    QTemporaryDir dir;

    // Speaks `word` into a WAV in the temporary directory with flite's slt voice, reusing a file
    // already made for that word so each word is synthesised once per run. The path is returned
    // whether or not flite succeeded; a missing file then makes initialize fail, as
    // unavailableWithAReason shows.
    QString synthesise(const QString& word)
    {
        const QString out = dir.filePath(word + QStringLiteral(".wav"));
        if (!QFile::exists(out)) {
            QProcess flite;
            flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), word,
                                                  QStringLiteral("-o"), out});
            // The wait is capped at 30 s, and flite's exit status is not checked.
            flite.waitForFinished(30000);
        }
        return out;
    }

    // One turn on `wav`, expecting `expected`: the final words, or "" when none came.
    QString decode(const QString& wav, const QString& expected, SphinxSpeechRecognizer& rec)
    {
        // The recogniser reads this turn's audio from the file named by this environment variable,
        // so the variable must be set before initialize.
        qputenv(SphinxSpeechRecognizer::inputVariable, wav.toLocal8Bit());
        // Fresh spies for each call, attached before initialize and listen, so every signal of
        // this turn is seen and no earlier turn's signals count.
        QSignalSpy results(&rec, &platform::SpeechRecognizer::result);
        QSignalSpy statuses(&rec, &platform::SpeechRecognizer::status);
        QSignalSpy errors(&rec, &platform::SpeechRecognizer::error);
        bool available = false;
        // The coroutine starts at once, and `available` is read on the next line. It is only true
        // if initialize has finished by the time control returns here.
        [&]() -> QCoro::Task<> { available = co_await rec.initialize(); }();
        if (!available) {
            qWarning() << rec.unavailableReason();
            return QStringLiteral("<unavailable>");
        }
        rec.setExpectedPhrase(expected);
        // The two limits are the pause limit (3 s of quiet ends the turn) and the overall
        // listening limit (8 s).
        rec.listen(QStringLiteral("en_US"), 3s, 8s);
        // Waits up to 30 s for a status signal whose single argument is "done". The bracketed
        // strings make a failed QCOMPARE show which stage went wrong, where a bare "" would not.
        if (!QTest::qWaitFor([&] { return statuses.contains({QStringLiteral("done")}); }, 30000))
            return QStringLiteral("<no done>");
        if (!errors.isEmpty())
            return QStringLiteral("<error>");
        QString final;
        // Keeps the words of the last result marked final, ignoring partial ones; with no final
        // result the empty string is returned.
        for (const auto& r : results) {
            const auto res = r.at(0).value<platform::RecognitionResult>();
            if (res.final)
                final = res.words;
        }
        return final;
    }

private Q_SLOTS:
    // Skips rather than fails on machines without flite or the model. The registration lets
    // QSignalSpy hold RecognitionResult values in its QVariants.
    void initTestCase()
    {
        if (QStandardPaths::findExecutable(QStringLiteral("flite")).isEmpty())
            QSKIP("flite (the synthesiser for the test words) is not installed");
        if (!QFile::exists(dictPath))
            QSKIP("the PocketSphinx US English model is not installed");
        qRegisterMetaType<platform::RecognitionResult>();
    }

    void grammarHoldsTheWordAndTheRealWordsItsSlipsMake_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<QStringList>("expected");
        // Each row gives a word and the real words its grammar must also hold; the row name gives
        // the slip behind each extra word.
        QTest::newRow("θ→s, final k dropped") << "think" << QStringList{"think", "sink", "thing"};
        QTest::newRow("ʃ→s, short/long vowel") << "ship" << QStringList{"ship", "sip", "sheep"};
        QTest::newRow("ð→d") << "this" << QStringList{"this", "dis"};
    }

    void grammarHoldsTheWordAndTheRealWordsItsSlipsMake()
    {
        QFETCH(QString, word);
        QFETCH(QStringList, expected);
        // static, so the dictionary is loaded once and shared by all data rows.
        static const PhoneDictionary dict(dictPath);
        const QStringList words = grammarWords(dict, word);
        // The expected word itself must come first in the grammar.
        QCOMPARE(words.value(0), word);
        for (const QString& w : expected)
            QVERIFY2(words.contains(w), qPrintable(w + QStringLiteral(" not in ") + words.join(u' ')));
        // A word that none of these slips produces must stay out of every row's grammar.
        QVERIFY(!words.contains(QStringLiteral("pink")));
        // A word missing from the dictionary gives an empty grammar.
        QVERIFY(grammarWords(dict, QStringLiteral("qzxvq")).isEmpty());
    }

    // One recogniser serves several turns. The second turn plays "sink" against the grammar for
    // "think" and must report sink, which shows the minimal pair is told apart rather than the
    // expected word always winning.
    void decodesTheSpokenWordAndItsMinimalPair()
    {
        SphinxSpeechRecognizer rec;
        QCOMPARE(decode(synthesise(QStringLiteral("think")), QStringLiteral("think"), rec), QStringLiteral("think"));
        QVERIFY(rec.lastGrammar().contains(QStringLiteral("sink")));
        QCOMPARE(decode(synthesise(QStringLiteral("sink")), QStringLiteral("think"), rec), QStringLiteral("sink"));
        QCOMPARE(decode(synthesise(QStringLiteral("ship")), QStringLiteral("ship"), rec), QStringLiteral("ship"));
        // A turn without a hint is not held to the last one's grammar.
        qputenv(SphinxSpeechRecognizer::inputVariable, synthesise(QStringLiteral("think")).toLocal8Bit());
        // Starts a turn with no setExpectedPhrase after the hinted turns and checks lastGrammar
        // right away. cancel then ends the turn so it does not run past the test.
        rec.listen(QStringLiteral("en_US"), 3s, 8s);
        QVERIFY(rec.lastGrammar().isEmpty());
        rec.cancel();
    }

    void silenceEndsAtThePauseLimitWithoutAResult()
    {
        SphinxSpeechRecognizer rec;
        const QString wav = dir.filePath(QStringLiteral("silence.wav"));
        // The file holds 10 s of silence, but the turn must stop at the 3 s pause limit with no
        // final words.
        writeSilence(wav, 10);
        QCOMPARE(decode(wav, QStringLiteral("think"), rec), QString());
        // 3 s of quiet at 16 kHz, read in 100 ms pieces.
        QVERIFY2(qAbs(rec.consumedSamples() - 3 * 16000) <= 1600, qPrintable(QString::number(rec.consumedSamples())));
    }

    void cancelStopsTheTurn()
    {
        // The 10 s file keeps the turn going long enough for cancel to interrupt it.
        SphinxSpeechRecognizer rec;
        const QString wav = dir.filePath(QStringLiteral("long.wav"));
        writeSilence(wav, 10);
        qputenv(SphinxSpeechRecognizer::inputVariable, wav.toLocal8Bit());
        QSignalSpy statuses(&rec, &platform::SpeechRecognizer::status);
        bool available = false;
        [&]() -> QCoro::Task<> { available = co_await rec.initialize(); }();
        QVERIFY(available);
        rec.listen(QStringLiteral("en_US"), 3s, 8s);
        // Still listening right after listen returns, so cancel lands in the middle of the turn.
        QVERIFY(rec.listening());
        rec.cancel();
        QVERIFY(!rec.listening());
        // Cancelling announces notListening as its last status.
        QCOMPARE(statuses.last().at(0).toString(), QStringLiteral("notListening"));
        // Gives the event loop 100 ms for any late signal; a cancelled turn must never report
        // done.
        QTest::qWait(100);
        QVERIFY(!statuses.contains({QStringLiteral("done")}));
    }

    void unavailableWithAReason()
    {
        // Set before construction: the input file does not exist, so initialize must fail with a
        // reason that names the file.
        qputenv(SphinxSpeechRecognizer::inputVariable, dir.filePath(QStringLiteral("missing.wav")).toLocal8Bit());
        SphinxSpeechRecognizer rec;
        bool available = true;
        [&]() -> QCoro::Task<> { available = co_await rec.initialize(); }();
        QVERIFY(!available);
        QVERIFY(rec.unavailableReason().contains(QStringLiteral("missing.wav")));

        const QString wav = dir.filePath(QStringLiteral("s.wav"));
        writeSilence(wav, 1);
        qputenv(SphinxSpeechRecognizer::inputVariable, wav.toLocal8Bit());
        SphinxSpeechRecognizer::Model model;
        model.acoustic = dir.filePath(QStringLiteral("no-model"));
        // The input file is valid here and only the acoustic model directory is missing, so the
        // reason must point at the model package.
        SphinxSpeechRecognizer noModel(model);
        [&]() -> QCoro::Task<> { available = co_await noModel.initialize(); }();
        QVERIFY(!available);
        QVERIFY(noModel.unavailableReason().contains(QStringLiteral("pocketsphinx-en-us")));
    }
};

QTEST_MAIN(SphinxRecognizerTest)
#include "sphinx_recognizer_test.moc"
