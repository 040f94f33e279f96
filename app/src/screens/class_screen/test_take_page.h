#pragma once
// A timed test of a class or a lesson quiz: its questions, the countdown to
// its deadline, one submission (by the learner or at zero) and the graded
// result. Closes with true only through "Xong" on the result.

#include <QCoroTask>
#include <QJsonArray>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QPointer>
#include <QVariant>
#include <QWidget>

#include <chrono>
#include <functional>
#include <optional>

class QPushButton;
class QScrollArea;
class QTimer;
class QVBoxLayout;

namespace lumo {

class Navigator;

namespace detail {
class CountdownBanner;
class LoadFaces;
}

class TestTakePage : public QWidget {
    Q_OBJECT
public:
    TestTakePage(QString testId, QString title, QWidget* parent = nullptr);

    // Pushes a page for the test on `nav` with `title` in its bar; resolves
    // with true after "Xong", with nothing otherwise.
    static QCoro::Task<QVariant> open(Navigator* nav, QString testId, QString title);

    // The device clock, milliseconds since 1970 UTC; tests replace it.
    static std::function<qint64()> clock;
    // Between two ticks of the countdown; tests shorten it.
    static std::chrono::milliseconds tickInterval;

    QString testId() const { return _testId; }
    QString title() const { return _title; }
    bool loading() const { return _loading; }
    std::optional<QString> error() const { return _error; }
    const QList<QJsonObject>& questions() const { return _questions; }
    const QMap<QString, QString>& answers() const { return _answers; }
    bool submitting() const { return _submitting; }
    const std::optional<QJsonObject>& result() const { return _result; }
    std::optional<qint64> deadline() const { return _deadline; }
    int secondsLeft() const { return _secondsLeft; }
    bool counting() const;
    detail::CountdownBanner* banner() const { return _banner; }
    QPushButton* submitButton() const { return _submitButton; }
    // The answers as they would be sent now.
    QJsonArray answerList() const;

    QCoro::Task<> _load();
    void _startTimer();
    QCoro::Task<> _submit();
    void _tick();

private:
    QWidget* _timerBanner();
    QWidget* _questionCard(const QJsonObject& question, int position);
    QWidget* _resultView();
    void _buildQuestions();
    void _stopTimer();
    void render();

    QString _testId;
    QString _title;
    bool _loading = true;
    std::optional<QString> _error;
    QList<QJsonObject> _questions;
    QMap<QString, QString> _answers;
    bool _submitting = false;
    std::optional<QJsonObject> _result;
    std::optional<qint64> _deadline;
    int _secondsLeft = 0;
    QTimer* _timer = nullptr;

    detail::LoadFaces* _faces;
    QScrollArea* _questionScroll;
    QVBoxLayout* _questionColumn;
    detail::CountdownBanner* _banner = nullptr;
    QPushButton* _submitButton = nullptr;
    QWidget* _resultFace = nullptr;
    QWidget* _questionFace;
};

} // namespace lumo
