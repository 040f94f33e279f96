#pragma once
// Reads text aloud.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <memory>

namespace lumo::platform {

class TextToSpeech : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~TextToSpeech() override = default;
    // `language` as "en-US"; fails when the engine has no such voice.
    virtual QCoro::Task<> setLanguage(QString language) = 0;
    // 0.5 is the engine's normal speed, 0 the slowest, 1 the fastest.
    virtual QCoro::Task<> setRate(double rate) = 0;
    // Starts speaking `text`, interrupting anything spoken before; finished()
    // follows when reading ends or is stopped.
    virtual QCoro::Task<> speak(QString text) = 0;
    virtual QCoro::Task<> stop() = 0;

Q_SIGNALS:
    void finished();
};

// Each user (the pronouncer, the tutor) owns its own engine.
class TextToSpeechFactory {
public:
    virtual ~TextToSpeechFactory() = default;
    virtual std::unique_ptr<TextToSpeech> create() = 0;
};

} // namespace lumo::platform
