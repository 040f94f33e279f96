#pragma once
// The countdown of the test page and its arithmetic, for tests.

#include <QJsonValue>
#include <QString>
#include <QWidget>

#include <optional>

namespace lumo::detail {

// A deadline member: an integer as it is, a real number cut to an integer,
// anything else none.
std::optional<qint64> deadlineOf(const QJsonValue& v);
// Whole seconds from `now` to `deadline`, rounded up (may be 0 or less).
qint64 secondsUntil(qint64 deadline, qint64 now);
// "mm:ss", minutes not capped at 60: 75 minutes read "75:00".
QString countdownText(int seconds);

// The banner above the questions: a timer icon and the time left, teal while
// more than a minute is left, red from there.
class CountdownBanner : public QWidget {
    Q_OBJECT
public:
    explicit CountdownBanner(QWidget* parent = nullptr);
    void setSeconds(int seconds);
    int seconds() const { return _seconds; }
    QString text() const { return countdownText(_seconds); }
    bool urgent() const { return _seconds <= 60; }
    QColor color() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    int _seconds = 0;
};

} // namespace lumo::detail
