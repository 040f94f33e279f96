/*
 * Declares the question card a drill shows for one exercise item, plus free functions for the
 * score percentage, its band and the card's heading line, so tests can call them directly. A card
 * is built from one JSON item, its position, the total and two callbacks: one is told whether the
 * answer was right, the other asks for the next item. Its accessors expose the state a test
 * checks.
 */
#pragma once
// The question card of a drill and the score arithmetic, for tests.

#include <QColor>
#include <QJsonObject>
#include <QList>
#include <QPointer>
#include <QStringList>
#include <QUrl>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace lumo {

namespace platform {
class AudioPlayer;
}

class FlowLayout;

namespace detail {

// Correct out of answered as a whole percent, halves away from zero; none
// answered counts as one.
int scorePercent(int correct, int answered);

enum class ScoreBand { high, mid, low };
ScoreBand scoreBand(int percent);

// "Câu 1/10 · B1 · Ngữ pháp".
QString kindLabel(const QJsonObject& item);

class QuestionCard : public QWidget {
    Q_OBJECT
public:
    // The two callbacks are stored as given. The card keeps no pointer back to the screen that
    // made it, so those callbacks are its only way to report.
    QuestionCard(const QJsonObject& item, int position, int total, std::function<void(bool)> onAnswered,
                 std::function<void()> onNext, bool isLast, QWidget* parent = nullptr);
    ~QuestionCard() override;

    bool answered() const { return _answered; }
    bool correct() const { return _correct; }
    std::optional<int> pickedIndex() const { return _pickedIndex; }
    const QStringList& bank() const { return _bank; }
    const QStringList& line() const { return _line; }
    const QStringList& options() const { return _options; }
    // The card owns its player through a unique_ptr, so the pointer returned here dies with the
    // card and can be null.
    platform::AudioPlayer* player() const { return _player.get(); }
    // Replaces the random shuffle (tests pin the order).
    static void setShuffle(std::function<QStringList(QStringList)> shuffle);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void _grade(bool correct, std::optional<int> picked = std::nullopt);
    QWidget* _mcqUI();
    QWidget* _orderUI();
    QWidget* _feedback();
    void render();
    void _play();
    void _check();
    void _clear();
    QStringList _shuffled() const;

    QJsonObject _item;
    int _position;
    int _total;
    std::function<void(bool)> _onAnswered;
    std::function<void()> _onNext;
    bool _isLast;

    QStringList _options;
    bool _isOrder;
    bool _isListening;
    std::optional<QString> _audioUrl;
    int _answer;

    bool _answered = false;
    bool _correct = false;
    std::optional<int> _pickedIndex;
    QStringList _bank;
    QStringList _line;
    std::unique_ptr<platform::AudioPlayer> _player;

    QList<QPushButton*> _optionButtons;
    QWidget* _lineBox = nullptr;
    FlowLayout* _lineFlow = nullptr;
    FlowLayout* _bankFlow = nullptr;
    QWidget* _orderButtons = nullptr;
    QPushButton* _checkButton = nullptr;
    QVBoxLayout* _body = nullptr;
    QWidget* _feedbackBlock = nullptr;
    QPushButton* _nextButton = nullptr;
    QWidget* _passageBox = nullptr;
    QLabel* _verdict = nullptr;
    QLabel* _playError = nullptr;
    bool _built = false;
};

} // namespace detail
} // namespace lumo
