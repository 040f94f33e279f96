// speech_accuracy [WORD...]: synthesises each word with flite's US voice, feeds it
// through the recogniser's file input with the word's grammar and with the general
// language model, and prints how many came back as the word. Minimal pairs given as
// "target:spoken" are decoded against the target's grammar.

#include "sphinx_recognizer.h"

#include <QCoreApplication>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>

using namespace lumo::host;
using namespace std::chrono_literals;

namespace {

// Points the recogniser's file input at the WAV file, initialises it, and listens with the
// expected phrase until the status reports "done" or 30 s pass. It returns the words of the last
// final result, or a marker with the reason when the recogniser is unavailable.
QString decode(SphinxSpeechRecognizer& rec, const QString& wav, const QString& expected)
{
    // The variable is set before initialize and listen, so the recogniser reads this file rather
    // than a live input.
    qputenv(SphinxSpeechRecognizer::inputVariable, wav.toLocal8Bit());
    bool available = false, done = false;
    QString final;
    // The coroutine lambda is called and not awaited, so available is true only if initialize has
    // already finished by the time the call returns.
    [&]() -> QCoro::Task<> { available = co_await rec.initialize(); }();
    if (!available)
        return QStringLiteral("<unavailable: %1>").arg(rec.unavailableReason());
    auto a = QObject::connect(&rec, &lumo::platform::SpeechRecognizer::result, [&](lumo::platform::RecognitionResult r) {
        // A later final result overwrites an earlier one, so the last final result is the one
        // returned.
        if (r.final)
            final = r.words;
    });
    auto b = QObject::connect(&rec, &lumo::platform::SpeechRecognizer::status, [&](const QString& s) { done |= s == u"done"; });
    rec.setExpectedPhrase(expected);
    rec.listen(QStringLiteral("en_US"), 3s, 8s);
    // qWaitFor keeps the event loop running, so the result and status signals can arrive. If the
    // wait times out, the returned text may be empty.
    QTest::qWaitFor([&] { return done; }, 30000);
    // Both lambdas capture locals by reference, so they are disconnected before those locals go
    // out of scope.
    QObject::disconnect(a);
    QObject::disconnect(b);
    return final;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList words = app.arguments().mid(1);
    // Entries with a colon are minimal pairs, written target:spoken.
    if (words.isEmpty())
        words = QStringLiteral("think this ship sheep sink thing three bath mother rather watch judge vision seven very "
                               "light right wrong long cat desk fish chair juice water school teacher apple orange happy "
                               "world bird girl music money house mouse green red yellow blue black white dog horse cow "
                               "milk bread rice table window door street car train think:sink ship:sip this:dis "
                               "sheep:ship thing:sing three:tree")
                    .split(u' ');
    QTemporaryDir dir;
    SphinxSpeechRecognizer rec;
    int grammarHits = 0, lmHits = 0, singles = 0, pairHits = 0, pairs = 0;
    for (const QString& item : words) {
        // "think:sink" gives target think and spoken sink; a plain word is both. The WAV file is
        // named after the spoken word.
        const QString target = item.section(u':', 0, 0), spoken = item.contains(u':') ? item.section(u':', 1) : target;
        const QString wav = dir.filePath(spoken + QStringLiteral(".wav"));
        QProcess flite;
        // flite's slt voice synthesises the spoken word into the WAV file.
        flite.start(QStringLiteral("flite"), {QStringLiteral("-voice"), QStringLiteral("slt"), QStringLiteral("-t"), spoken,
                                              QStringLiteral("-o"), wav});
        flite.waitForFinished(30000);
        const QString g = decode(rec, wav, target);
        // A pair counts as a hit when decoding against the target's grammar still returns the word
        // that was actually spoken. Pairs are not run against the language model.
        if (target != spoken) {
            ++pairs;
            pairHits += g == spoken;
            std::printf("%-8s said as %-8s grammar: %s\n", qPrintable(target), qPrintable(spoken), qPrintable(g));
            continue;
        }
        // An empty expected phrase makes the recogniser decode with its general language model.
        const QString l = decode(rec, wav, QString());
        ++singles;
        grammarHits += g == target;
        lmHits += l == target;
        std::printf("%-8s grammar: %-10s language model: %s\n", qPrintable(target), qPrintable(g), qPrintable(l));
    }
    std::printf("\nwords: grammar %d of %d, language model %d of %d; minimal pairs heard as said: %d of %d\n",
                grammarHits, singles, lmHits, singles, pairHits, pairs);
    return 0;
}
