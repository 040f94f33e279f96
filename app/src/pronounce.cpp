/*
 * Says a word aloud through Pronouncer. speak() trims the word and asks the dictionary client for
 * a recording address, which is cached per word. It plays that address on the audio player. When
 * there is no address or no player, or playback throws, it falls back to the text-to-speech
 * engine, whose language and rate are set once, on first use. pronouncer() builds the shared
 * instance from whichever factories are registered.
 */
#include "pronounce.h"

#include "api.h"
#include "platform/services/audio_player.h"
#include "platform/services/registry.h"
#include "platform/services/text_to_speech.h"

#include <QCoreApplication>
#include <QJsonObject>
#include <QPointer>
#include <QUrl>

#include <stdexcept>

namespace lumo {

Pronouncer::Pronouncer(std::unique_ptr<platform::AudioPlayer> player, std::unique_ptr<platform::TextToSpeech> engine,
                       std::function<Api&()> client, QObject* parent)
    : QObject(parent), _player(std::move(player)), _tts(std::move(engine)), _client(std::move(client))
{
    // An empty client function is replaced by the global api().
    if (!_client)
        _client = [] () -> Api& { return api(); };
}

Pronouncer::~Pronouncer() = default;

QCoro::Task<> Pronouncer::speak(QString text)
{
    const QString word = text.trimmed();
    if (word.isEmpty())
        co_return;
    // The pronouncer may be deleted while this coroutine is suspended, so the guard is checked
    // after each await before members are touched.
    QPointer self(this);
    const std::optional<QString> url = co_await _audioUrl(word);
    if (!self)
        co_return;
    if (url && _player) {
        bool played = false;
        try {
            // Stops a previous recording first. If play() throws, played stays false and control
            // falls through to speech.
            _player->stop();
            co_await _player->play(QUrl(*url));
            played = true;
        } catch (...) {
            // Unreachable address or unsupported format: say it instead.
        }
        if (!self || played)
            co_return;
    }
    co_await _ttsSpeak(word);
}

QCoro::Task<std::optional<QString>> Pronouncer::_audioUrl(QString word)
{
    // A cached nullopt counts as a hit too. A word known to have no recording skips the lookup and
    // goes straight to speech.
    if (auto hit = _cache.constFind(word); hit != _cache.constEnd())
        co_return *hit;
    QPointer self(this);
    const QString entryKey = QStringLiteral("entry"), audioKey = QStringLiteral("audioUs");
    QJsonObject answer;
    try {
        answer = co_await _client().dictLookup(word);
    } catch (...) {
        // Not cached: the next call asks again.
        co_return std::nullopt;
    }
    std::optional<QString> url;
    const QJsonValue entry = answer.value(entryKey);
    if (entry.isObject()) {
        const QJsonValue audio = entry.toObject().value(audioKey);
        if (audio.isString() && !audio.toString().isEmpty())
            url = audio.toString();
    }
    // The result is cached only if the pronouncer survived the await; it is returned either way.
    if (self)
        _cache.insert(word, url);
    co_return url;
}

QCoro::Task<> Pronouncer::_initTts()
{
    // _ttsReady is set only after both settings succeed, so a failed setLanguage or setRate is
    // tried again on the next call.
    if (_ttsReady)
        co_return;
    // This exception and any engine failure propagate through _ttsSpeak to speak()'s caller.
    if (!_tts)
        throw std::runtime_error("no text-to-speech engine is registered");
    const QString language = QStringLiteral("en-US");
    co_await _tts->setLanguage(language);
    co_await _tts->setRate(speechRate);
    _ttsReady = true;
}

QCoro::Task<> Pronouncer::_ttsSpeak(QString word)
{
    QPointer self(this);
    co_await _initTts();
    if (!self)
        co_return;
    // A failing stop() is ignored so it cannot prevent the new speech; a failing speak()
    // propagates.
    try {
        co_await _tts->stop();
    } catch (...) {
    }
    if (!self)
        co_return;
    co_await _tts->speak(word);
}

Pronouncer& pronouncer()
{
    // Parented to the application so its player and engine go before Qt does.
    static QPointer<Pronouncer> instance;
    // The QPointer turns null if the instance is deleted, so a later call builds a fresh one.
    // Missing factories leave the player or engine null.
    if (!instance) {
        auto& services = platform::registry();
        std::unique_ptr<platform::AudioPlayer> player;
        std::unique_ptr<platform::TextToSpeech> engine;
        if (auto f = services.get<platform::AudioPlayerFactory>())
            player = f->create();
        if (auto f = services.get<platform::TextToSpeechFactory>())
            engine = f->create();
        instance = new Pronouncer(std::move(player), std::move(engine), {}, QCoreApplication::instance());
    }
    return *instance;
}

} // namespace lumo
