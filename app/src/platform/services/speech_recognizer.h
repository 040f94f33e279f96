#pragma once
// Speech recognition from the microphone.

#include <QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>

namespace lumo::platform {

struct RecognitionResult {
    QString words; // the first alternative; empty when there is none
    bool final = false;
};

class SpeechRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~SpeechRecognizer() override = default;
    // Whether recognition is available on this machine.
    virtual QCoro::Task<bool> initialize() = 0;
    // Starts one listening turn. Results, status ("listening", "notListening",
    // "done") and errors arrive through the signals below.
    virtual QCoro::Task<> listen(QString language, std::chrono::milliseconds pauseFor,
                                 std::chrono::milliseconds listenFor) = 0;
    virtual QCoro::Task<> cancel() = 0;
    // The word or phrase the next turn expects, as a hint for that turn only: a
    // recogniser that can bias its search towards it (and its likely
    // mispronunciations) does so.
    virtual void setExpectedPhrase(QString phrase) { Q_UNUSED(phrase); }

Q_SIGNALS:
    void result(lumo::platform::RecognitionResult result);
    void status(QString status);
    void error(QString message);
};

} // namespace lumo::platform
