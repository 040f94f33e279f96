#pragma once
// Speaking practice: a random word from the wordbook, its model pronunciation,
// listening through the shared speech recogniser and the server's score.

#include <QCoroTask>
#include <QJsonObject>
#include <QAbstractButton>
#include <QList>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QVariantAnimation;
class QPushButton;
class QVBoxLayout;

namespace lumo {

class EmptyState;
class GradientHeader;
class GradientText;
class StyledText;
class AppCard;

namespace platform {
class SpeechRecognizer;
struct RecognitionResult;
}

namespace detail {

// The score's colour role: ≥ 75 high, ≥ 40 middle, else low.
enum class PronunciationBand { high, mid, low };
PronunciationBand pronunciationBand(double score);
// "87.5/100", "100/100": the number as it is, without trailing zeros.
QString scoreText(double score);

// The round microphone button in its 110 × 110 area, with the listening ring
// behind it driven by `ringValue` (0..1).
class MicButton : public QAbstractButton {
    Q_OBJECT
public:
    explicit MicButton(QWidget* parent = nullptr);
    void setListening(bool listening);
    bool listening() const { return _listening; }
    void setRingValue(double v);
    double ringValue() const { return _ring; }
    // The ring as drawn now: diameter and the primary colour's opacity; 0 opacity when hidden.
    double ringDiameter() const { return 76 + 32 * _ring; }
    double ringOpacity() const { return _listening ? (1 - _ring) * 0.18 : 0; }
    double glowOpacity() const { return _listening ? 0.5 : 0.25; }
    QSize sizeHint() const override { return {110, 110}; }
    bool hitButton(const QPoint& pos) const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    bool _listening = false;
    double _ring = 0;
    QPointF _rippleAt;
    double _ripple = 0;
    QVariantAnimation* _rippleAnim = nullptr;
};

} // namespace detail

class SpeakScreen : public QWidget {
    Q_OBJECT
public:
    explicit SpeakScreen(QWidget* parent = nullptr);
    ~SpeakScreen() override;

    // Picks an index below n; uniform at random unless a test replaces it.
    std::function<int(int)> random;

    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<QJsonObject>& items() const { return _items; }
    std::optional<QJsonObject> current() const { return _current; }
    QString status() const { return _status; }
    std::optional<QJsonObject> result() const { return _result; }
    bool listening() const { return _listening; }
    QVariantAnimation* pulse() const { return _pulse; }

    GradientHeader* header() const { return _header; }
    detail::MicButton* micButton() const { return _mic; }
    QPushButton* listenButton() const { return _speakButton; }
    QPushButton* nextButton() const { return _nextButton; }
    EmptyState* emptyState() const { return _empty; }
    GradientText* termText() const { return _term; }
    StyledText* ipaLabel() const { return _ipa; }
    StyledText* captionLabel() const { return _caption; }
    StyledText* statusLabel() const { return _statusLabel; }
    StyledText* scoreLabel() const { return _score; }
    StyledText* feedbackLabel() const { return _feedback; }
    QStackedWidget* faces() const { return _faces; }

    QCoro::Task<> _load();
    void _next();
    QCoro::Task<> _listen();
    void _setListening(bool on);
    QCoro::Task<> _speak(QString word);

protected:
    void changeEvent(QEvent* e) override;

private:
    void render();
    void _styleTextButtons();
    void _onTap();
    void _onResult(const platform::RecognitionResult& r);
    QCoro::Task<> _scoreTurn(QString target, QString words);
    void _onStatus(const QString& status);
    void _onError();
    // False once another screen's turn has taken the shared recogniser over.
    bool _ownsTurn() const;
    void _endTurn();

    std::shared_ptr<platform::SpeechRecognizer> _recognizer;
    QVariantAnimation* _pulse = nullptr;
    QList<QJsonObject> _items;
    std::optional<QJsonObject> _current;
    QString _status;
    std::optional<QJsonObject> _result;
    bool _listening = false;
    bool _loading = true;
    std::optional<QString> _error;
    // Holds this screen's connections to the recogniser for the running turn.
    QPointer<QObject> _turn;

    QStackedWidget* _faces;
    QWidget* _errorPage;
    QVBoxLayout* _errorLayout;
    EmptyState* _errorView = nullptr;
    GradientHeader* _header;
    QStackedWidget* _body;
    EmptyState* _empty;
    GradientText* _term;
    StyledText* _ipa;
    QPushButton* _speakButton;
    detail::MicButton* _mic;
    StyledText* _caption;
    QWidget* _statusGap;
    StyledText* _statusLabel;
    QWidget* _scoreBox;
    StyledText* _score;
    StyledText* _feedback;
    QPushButton* _nextButton;
};

} // namespace lumo
