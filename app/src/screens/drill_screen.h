#pragma once
// The drills section: pick a level and a kind, run a set of exercises one card
// at a time, end on the score.

#include <QJsonArray>
#include <QPointer>
#include <QWidget>

#include <QCoroTask>

#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;
class QVBoxLayout;

namespace lumo {

class ProgressRing;

namespace detail {
class QuestionCard;
}

class DrillScreen : public QWidget {
    Q_OBJECT
public:
    explicit DrillScreen(QWidget* parent = nullptr);

    // For tests and the shell: the state as the learner sees it.
    QString level() const { return _level; }
    QString skill() const { return _skill; }
    bool loading() const { return _loading; }
    int index() const { return _index; }
    int answeredCount() const { return _answeredCount; }
    int correctCount() const { return _correctCount; }
    detail::QuestionCard* card() const;

protected:
    void changeEvent(QEvent* event) override;

private:
    QCoro::Task<> _start();
    void _onAnswered(bool correct);
    void _next();
    QWidget* _setup();
    QWidget* _runner();
    QWidget* _scorePanel();
    void render();
    void _dropCard();

    QString _level = QStringLiteral("B1");
    QString _skill;
    bool _loading = false;
    std::optional<QString> _error;
    QJsonArray _items;
    int _index = 0;
    int _answeredCount = 0;
    int _correctCount = 0;

    QStackedWidget* _faces = nullptr;
    QWidget* _setupFace = nullptr;
    QWidget* _runnerFace = nullptr;
    QWidget* _scoreFace = nullptr;
    QButtonGroup* _levels = nullptr;
    QButtonGroup* _skills = nullptr;
    QLabel* _errorLabel = nullptr;
    QPushButton* _startButton = nullptr;
    ProgressRing* _spinner = nullptr;
    QVBoxLayout* _runnerLayout = nullptr;
    QPointer<detail::QuestionCard> _card;
    QString _cardKey;
    QLabel* _scoreCount = nullptr;
    QLabel* _scoreText = nullptr;
};

} // namespace lumo
