#pragma once
// A vertical list that the user pulls down from its top to refresh: a mouse
// drag down (or a touch pull), a further wheel turn upwards while already at
// the top, or F5. The list always scrolls, so the pull works with few rows.
// While the refresh runs, a spinner stands above the rows.
//
//     auto* list = new RefreshList(8);
//     list->setOnRefresh([this] { return _load(); });
//     list->addRow(row);

#include <QCoroTask>
#include <QElapsedTimer>
#include <QScrollArea>

#include <functional>

class QVBoxLayout;

namespace lumo {

class ProgressRing;

class RefreshList : public QScrollArea {
    Q_OBJECT
public:
    // How far the rows must be pulled before releasing refreshes.
    static constexpr int pullDistance = 64;
    static constexpr int wheelOverscroll = 240; // two notches

    explicit RefreshList(int spacing = 8, QWidget* parent = nullptr);
    ~RefreshList() override;

    // Adds `row` under the last one.
    void addRow(QWidget* row);
    // The rows' column (its last item is the stretch below the rows).
    QVBoxLayout* column() const { return _column; }
    QWidget* rows() const { return _rows; }
    void setOnRefresh(std::function<QCoro::Task<>()> onRefresh) { _onRefresh = std::move(onRefresh); }

    // Runs the refresh as a finished pull does; nothing while one runs.
    void refresh();
    bool refreshing() const { return _refreshing; }
    // The distance pulled now (0 at rest).
    double pulled() const { return _pull; }
    ProgressRing* indicator() const { return _ring; }

Q_SIGNALS:
    void refreshStarted();
    void refreshFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QCoro::Task<> _run();
    void _setPull(double pull);
    void _placeIndicator();
    bool _atTop() const;

    QWidget* _rows;
    QVBoxLayout* _column;
    ProgressRing* _ring;
    std::function<QCoro::Task<>()> _onRefresh;
    bool _refreshing = false;
    bool _pressed = false;
    bool _pulling = false;
    QPointF _pressAt;
    double _pull = 0;
    int _wheel = 0;
    QElapsedTimer _wheelClock;
};

} // namespace lumo
