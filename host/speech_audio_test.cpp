// The host's sound services on a machine that may have no sound device: the
// rate scale, and failures that come back as errors with a message instead
// of a hang or a crash.

#include "media_services.h"

#include "support/await.h"

#include <QElapsedTimer>
#include <QAudioDevice>
#include <QMediaDevices>
#include <QTest>
#include <QTextToSpeech>

using namespace lumo;
using namespace Qt::StringLiterals;

class SpeechAudioTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void rateScale_data()
    {
        QTest::addColumn<double>("rate");
        QTest::addColumn<double>("qt");
        QTest::newRow("learner pace") << 0.45 << -0.1;
        QTest::newRow("normal") << 0.5 << 0.0;
        QTest::newRow("slowest") << 0.0 << -1.0;
        QTest::newRow("fastest") << 1.0 << 1.0;
        QTest::newRow("beyond is clamped") << 1.7 << 1.0;
    }

    void rateScale()
    {
        QFETCH(double, rate);
        QFETCH(double, qt);
        QCOMPARE(host::QtTextToSpeech::qtRate(rate) + 2.0, qt + 2.0); // fuzzy compare away from 0
    }

    void unplayableSourceFailsWithAMessage()
    {
        host::MediaAudioPlayer player;
        QElapsedTimer clock;
        clock.start();
        try {
            test::await(player.play(QUrl::fromLocalFile(u"/nonexistent/lumo-missing.mp3"_s)));
            QFAIL("a missing file started playing");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(u"audio playback: "_s));
        }
        if (QMediaDevices::audioOutputs().isEmpty())
            QVERIFY(clock.elapsed() < 1000); // no device: said at once
    }

    void unknownVoiceFailsWithAMessage()
    {
        host::QtTextToSpeech tts;
        try {
            test::await(tts.setLanguage(u"xx-XX"_s));
            QFAIL("a voice for an unknown language was found");
        } catch (const std::runtime_error& e) {
            QVERIFY(QString::fromUtf8(e.what()).startsWith(u"text to speech: "_s));
        }
    }

    void englishSpeechStartsOrSaysWhyNot()
    {
        if (QTextToSpeech::availableEngines().isEmpty())
            QSKIP("no speech engine installed on this machine");
        host::QtTextToSpeech tts;
        test::await(tts.setLanguage(u"en-US"_s));
        test::await(tts.setRate(0.45));
        QCOMPARE(tts.engine()->rate(), -0.1);
        try {
            test::await(tts.speak(u"hello"_s));
        } catch (const std::runtime_error& e) {
            // Without a sound device the engine fails at once; that is reported.
            QVERIFY(QString::fromUtf8(e.what()).startsWith(u"text to speech: "_s));
        }
        test::await(tts.stop());
    }
};

QTEST_MAIN(SpeechAudioTest)
#include "speech_audio_test.moc"
