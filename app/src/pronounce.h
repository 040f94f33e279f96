#pragma once
// Says an English word aloud: the dictionary's American recording when it has
// one, the platform's text to speech otherwise.

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class Api;

namespace platform {
class AudioPlayer;
class TextToSpeech;
}

class Pronouncer : public QObject {
    Q_OBJECT
public:
    // The rate the engine is set to: a little slower than normal (0.5) for learners.
    static constexpr double speechRate = 0.45;

    // `client` is asked for the recordings; api() when none is given. A null
    // player skips recordings; a null engine makes the fallback fail.
    Pronouncer(std::unique_ptr<platform::AudioPlayer> player, std::unique_ptr<platform::TextToSpeech> engine,
               std::function<Api&()> client = {}, QObject* parent = nullptr);
    ~Pronouncer() override;

    // Completes once playback or speech has started. Lookup and playback
    // failures fall back to speech; only an engine failure reaches the caller.
    QCoro::Task<> speak(QString text);

    QCoro::Task<std::optional<QString>> _audioUrl(QString word);
    QCoro::Task<> _ttsSpeak(QString word);
    QCoro::Task<> _initTts();

    // Word → recording address, or nothing when the dictionary has none.
    // Lives as long as the pronouncer; never stored.
    const QHash<QString, std::optional<QString>>& cache() const { return _cache; }
    bool ttsReady() const { return _ttsReady; }
    platform::AudioPlayer* player() const { return _player.get(); }
    platform::TextToSpeech* engine() const { return _tts.get(); }

private:
    std::unique_ptr<platform::AudioPlayer> _player;
    std::unique_ptr<platform::TextToSpeech> _tts;
    std::function<Api&()> _client;
    QHash<QString, std::optional<QString>> _cache;
    bool _ttsReady = false;
};

// The shared instance, built on first use from the registered player and
// engine factories; it lives as long as the application.
Pronouncer& pronouncer();

} // namespace lumo
