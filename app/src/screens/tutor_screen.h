#pragma once
// The tutor chat: the whole conversation goes to the server's tutor, whose
// replies come with corrections of the learner's English. In voice mode each
// reply is read aloud and the next sentence is listened for.

#include <QCoroTask>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QAbstractButton;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QScrollArea;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace lumo {

class EmptyState;

namespace platform {
class SpeechRecognizer;
class TextToSpeech;
struct RecognitionResult;
} // namespace platform

namespace detail {
class ChatBubble;
class ToggleChip;

struct Msg {
    QString role; // "user" or "assistant"
    QString content;
    QList<QJsonObject> corrections;
};
} // namespace detail

class TutorScreen : public QWidget {
    Q_OBJECT
public:
    explicit TutorScreen(QWidget* parent = nullptr);
    ~TutorScreen() override;

    const QList<detail::Msg>& messages() const { return _messages; }
    bool sending() const { return _sending; }
    bool voice() const { return _voice; }
    bool listening() const { return _listening; }
    // The engine this screen reads with; null until the first reply is read.
    platform::TextToSpeech* tts() const { return _tts.get(); }

    QLineEdit* input() const { return _input; }
    QPushButton* sendButton() const { return _sendButton; }
    QToolButton* micButton() const { return _mic; }
    QAbstractButton* voiceChip() const;
    QLabel* listeningLabel() const { return _listeningLabel; }
    QProgressBar* progress() const { return _progress; }
    EmptyState* emptyState() const { return _empty; }
    QScrollArea* scroll() const { return _scroll; }
    QList<detail::ChatBubble*> bubbles() const { return _bubbles; }

    QCoro::Task<> _send(std::optional<QString> spoken = std::nullopt);
    QCoro::Task<> _listenOnce();
    QCoro::Task<> _speak(QString text, std::function<void()> onDone);
    void _scrollDown();
    void _setVoice(bool on);

protected:
    void resizeEvent(QResizeEvent* e) override;
    void changeEvent(QEvent* e) override;

private:
    void render();
    void _append(detail::Msg m);
    void _endTurn();
    void _onResult(QObject* turn, const platform::RecognitionResult& r);
    void _onEnded(QObject* turn);
    platform::TextToSpeech* _engine();
    void _fitBubbles();
    void _style();

    std::unique_ptr<platform::TextToSpeech> _tts;
    std::shared_ptr<platform::SpeechRecognizer> _recognizer;
    QList<detail::Msg> _messages;
    bool _sending = false;
    bool _voice = false;
    bool _listening = false;
    // This screen's connections to the shared recogniser for the running turn.
    QPointer<QObject> _turn;
    QMetaObject::Connection _spoken;
    bool _stickToEnd = false;

    detail::ToggleChip* _chip;
    QLabel* _listeningLabel;
    QStackedWidget* _body;
    EmptyState* _empty;
    QScrollArea* _scroll;
    QVBoxLayout* _list;
    QList<detail::ChatBubble*> _bubbles;
    QProgressBar* _progress;
    QLineEdit* _input;
    QToolButton* _mic;
    QPushButton* _sendButton;
};

} // namespace lumo
