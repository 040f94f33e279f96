#pragma once
// Plays recordings from network addresses (dictionary audio, listening parts).

#include <QCoroTask>
#include <QObject>
#include <QUrl>

#include <memory>

namespace lumo::platform {

class AudioPlayer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~AudioPlayer() override = default;
    // Starts playing `url` from the beginning, replacing what was playing.
    // Completes once playback has started; fails when the source cannot be opened.
    virtual QCoro::Task<> play(QUrl url) = 0;
    virtual void stop() = 0;

Q_SIGNALS:
    void finished();
};

// Each screen that plays audio owns its own player.
class AudioPlayerFactory {
public:
    virtual ~AudioPlayerFactory() = default;
    virtual std::unique_ptr<AudioPlayer> create() = 0;
};

} // namespace lumo::platform
