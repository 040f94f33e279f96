/*
 * Plays sound through QMediaPlayer and speaks text through QTextToSpeech behind the platform audio
 * and speech interfaces, with a factory creating each. Both pick Qt Multimedia's FFmpeg back end
 * before first touching it. play and speak start their work, then await a Completion that the
 * object's signals, a startLimit timer or the object's own destruction settle. A local QObject
 * context owns those connections, so they end when the call returns.
 */
#include "media_services.h"

#include "media_backend.h"
#include "toolkit/completion.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QPointer>
#include <QTextToSpeech>
#include <QTimer>

#include <algorithm>
#include <stdexcept>

namespace lumo::host {

namespace {

// Every failure here leaves as a std::runtime_error carrying its message.
[[noreturn]] void fail(const QString& message)
{
    throw std::runtime_error(message.toStdString());
}

} // namespace

// ---- audio

static QMediaPlayer* makePlayer(QObject* parent)
{
    // The back end is read only once, so this must run before the first player is built.
    preferFfmpegMedia();
    return new QMediaPlayer(parent);
}

// Player and output are children of this object and die with it; a player reaching EndOfMedia
// emits finished.
MediaAudioPlayer::MediaAudioPlayer(QObject* parent)
    : platform::AudioPlayer(parent), _player(makePlayer(this)), _output(new QAudioOutput(this))
{
    _player->setAudioOutput(_output);
    connect(_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::EndOfMedia)
            Q_EMIT finished();
    });
}

MediaAudioPlayer::~MediaAudioPlayer() = default;

// Completes once playback has started, not when it ends; invalid media, a player error, this
// object's destruction or startLimit without a start all turn into an exception.
QCoro::Task<> MediaAudioPlayer::play(QUrl url)
{
    // Without a sound device nothing would ever start: say so at once.
    if (QMediaDevices::audioOutputs().isEmpty())
        fail(QStringLiteral("audio playback: no audio output device"));
    if (!url.isValid() || url.isEmpty())
        fail(QStringLiteral("audio playback: not an address: %1").arg(url.toString()));
    // Taken on every call, so a default output changed since the last play is followed.
    _output->setDevice(QMediaDevices::defaultAudioOutput());
    Completion<bool> started;
    QObject context;
    connect(_player, &QMediaPlayer::playbackStateChanged, &context,
            [started](QMediaPlayer::PlaybackState s) {
                if (s == QMediaPlayer::PlayingState)
                    started.resolve(true);
            });
    connect(_player, &QMediaPlayer::mediaStatusChanged, &context, [started](QMediaPlayer::MediaStatus s) {
        if (s == QMediaPlayer::InvalidMedia)
            started.reject(std::make_exception_ptr(std::runtime_error("audio playback: unsupported or unreachable source")));
    });
    connect(_player, &QMediaPlayer::errorOccurred, &context,
            [started](QMediaPlayer::Error, const QString& message) {
                started.reject(std::make_exception_ptr(std::runtime_error("audio playback: " + message.toStdString())));
            });
    connect(this, &QObject::destroyed, &context, [started] {
        started.reject(std::make_exception_ptr(std::runtime_error("audio player closed")));
    });
    // A source that never answers counts as a failure, so callers can fall back.
    QTimer::singleShot(startLimit, &context, [started] {
        started.reject(std::make_exception_ptr(std::runtime_error("audio playback: the source did not start in time")));
    });
    // Stopping first means the PlayingState that resolves started belongs to this source, not to
    // the sound before.
    _player->stop();
    _player->setSource(url);
    _player->play();
    // The player may be destroyed while awaited; it is stopped only if it still exists, and the
    // error is rethrown either way.
    QPointer self(this);
    try {
        co_await started;
    } catch (...) {
        if (self)
            _player->stop();
        throw;
    }
}

void MediaAudioPlayer::stop() { _player->stop(); }

std::unique_ptr<platform::AudioPlayer> MediaAudioPlayerFactory::create()
{
    return std::make_unique<MediaAudioPlayer>();
}

// ---- text to speech

QtTextToSpeech::QtTextToSpeech(QObject* parent) : platform::TextToSpeech(parent) {}

// For example 0.75 gives 0.5, 0 gives -1, and 1.2 gives 1.4, clamped to 1.
double QtTextToSpeech::qtRate(double rate)
{
    // Callers speak of 0..1 with 0.5 as normal; Qt of -1..1 with 0 as normal.
    return std::clamp((rate - 0.5) * 2.0, -1.0, 1.0);
}

// Made on first use; a missing engine throws before one is created, so the next call tries again,
// but an engine created in Error is kept.
void QtTextToSpeech::ensureEngine()
{
    if (_tts)
        return;
    preferFfmpegMedia(); // the engine's sound goes through Qt Multimedia too
    if (QTextToSpeech::availableEngines().isEmpty())
        fail(QStringLiteral("text to speech: no speech engine is installed"));
    _tts = new QTextToSpeech(this);
    // Any return to Ready emits finished.
    connect(_tts, &QTextToSpeech::stateChanged, this, [this](QTextToSpeech::State s) {
        if (s == QTextToSpeech::Ready)
            Q_EMIT finished();
    });
    if (_tts->state() == QTextToSpeech::Error)
        fail(QStringLiteral("text to speech: the engine did not start: %1").arg(_tts->errorString()));
}

QCoro::Task<> QtTextToSpeech::setLanguage(QString language)
{
    ensureEngine();
    // "en-US" becomes en_US; an exact language and territory wins, else any voice of the language,
    // so en-GB with only en_US voices gets en_US.
    const QLocale wanted(QString(language).replace(u'-', u'_'));
    for (const QLocale& l : _tts->availableLocales()) {
        if (l.language() == wanted.language() && l.territory() == wanted.territory()) {
            _tts->setLocale(l);
            co_return;
        }
    }
    for (const QLocale& l : _tts->availableLocales()) {
        if (l.language() == wanted.language()) {
            _tts->setLocale(l);
            co_return;
        }
    }
    fail(QStringLiteral("text to speech: no voice for %1").arg(language));
}

QCoro::Task<> QtTextToSpeech::setRate(double rate)
{
    ensureEngine();
    _tts->setRate(qtRate(rate));
    co_return;
}

QCoro::Task<> QtTextToSpeech::speak(QString text)
{
    ensureEngine();
    if (_tts->state() == QTextToSpeech::Error)
        fail(QStringLiteral("text to speech: %1").arg(_tts->errorString()));
    Completion<bool> started;
    QObject context;
    connect(_tts, &QTextToSpeech::stateChanged, &context, [started, this](QTextToSpeech::State s) {
        if (s == QTextToSpeech::Speaking)
            started.resolve(true);
        else if (s == QTextToSpeech::Error)
            started.reject(std::make_exception_ptr(
                std::runtime_error("text to speech: " + _tts->errorString().toStdString())));
    });
    // Destruction ends the wait quietly rather than as a failure, unlike play.
    connect(this, &QObject::destroyed, &context, [started] { started.resolve(false); });
    // Engines that speak synchronously may never report Speaking: a short wait
    // is enough to catch one that fails at once (no sound device).
    QTimer::singleShot(startLimit, &context, [started] { started.resolve(true); });
    _tts->say(text);
    // An engine that is already speaking, or has already failed, after say is answered at once
    // without waiting.
    if (_tts->state() == QTextToSpeech::Speaking)
        co_return;
    if (_tts->state() == QTextToSpeech::Error)
        fail(QStringLiteral("text to speech: %1").arg(_tts->errorString()));
    co_await started;
}

// Never creates the engine just to stop it.
QCoro::Task<> QtTextToSpeech::stop()
{
    if (_tts)
        _tts->stop();
    co_return;
}

std::unique_ptr<platform::TextToSpeech> QtTextToSpeechFactory::create()
{
    return std::make_unique<QtTextToSpeech>();
}

} // namespace lumo::host
