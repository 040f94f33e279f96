#pragma once
// Sound: recordings through Qt Multimedia, reading aloud through Qt
// TextToSpeech. Lumo loads these from its media module on first use.

#include "platform/services/audio_player.h"
#include "platform/services/text_to_speech.h"

class QMediaPlayer;
class QAudioOutput;
class QTextToSpeech;

namespace lumo::host {

// Fails at once without a sound device, and when the source has not
// started within startLimit (unreachable, unsupported).
class MediaAudioPlayer : public platform::AudioPlayer {
    Q_OBJECT
public:
    static constexpr int startLimit = 8000; // ms
    explicit MediaAudioPlayer(QObject* parent = nullptr);
    ~MediaAudioPlayer() override;
    QCoro::Task<> play(QUrl url) override;
    void stop() override;

private:
    QMediaPlayer* _player;
    QAudioOutput* _output;
};

class MediaAudioPlayerFactory : public platform::AudioPlayerFactory {
public:
    std::unique_ptr<platform::AudioPlayer> create() override;
};

// Qt TextToSpeech on its default engine (flite in Debian). A machine with no
// engine, no English voice or no sound device fails the call with a message.
class QtTextToSpeech : public platform::TextToSpeech {
    Q_OBJECT
public:
    static constexpr int startLimit = 1500; // ms to wait for speech to start
    explicit QtTextToSpeech(QObject* parent = nullptr);
    // The 0..1 rate (0.5 normal) on Qt's -1..1 scale (0 normal).
    static double qtRate(double rate);
    QTextToSpeech* engine() const { return _tts; }
    QCoro::Task<> setLanguage(QString language) override;
    QCoro::Task<> setRate(double rate) override;
    QCoro::Task<> speak(QString text) override;
    QCoro::Task<> stop() override;

private:
    void ensureEngine();
    QTextToSpeech* _tts = nullptr;
};

class QtTextToSpeechFactory : public platform::TextToSpeechFactory {
public:
    std::unique_ptr<platform::TextToSpeech> create() override;
};

} // namespace lumo::host
