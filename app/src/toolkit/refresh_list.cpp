#include "toolkit/refresh_list.h"

#include "toolkit/progress_ring.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>

namespace lumo {

namespace {

// Rows plus one pixel more than the viewport: there is always something to
// scroll, so pulling works on a short list too.
class AlwaysScrollable : public QWidget {
public:
    explicit AlwaysScrollable(QScrollArea* area) : _area(area) {}
    QSize sizeHint() const override
    {
        QSize s = QWidget::sizeHint();
        return {s.width(), std::max(s.height(), _area->viewport()->height() + 1)};
    }
    // Only the height is held up: the rows wrap to the width they are given.
    QSize minimumSizeHint() const override
    {
        const int w = layout() ? layout()->minimumSize().width() : 0;
        return {w, _area->viewport()->height() + 1};
    }
    bool hasHeightForWidth() const override { return layout() && layout()->hasHeightForWidth(); }
    int heightForWidth(int w) const override
    {
        const int h = layout() ? layout()->totalHeightForWidth(w) : 0;
        return std::max(h, _area->viewport()->height() + 1);
    }

private:
    QScrollArea* _area;
};

bool inside(const QObject* o, const QWidget* ancestor)
{
    for (auto* w = qobject_cast<const QWidget*>(o); w; w = w->parentWidget())
        if (w == ancestor)
            return true;
    return false;
}

} // namespace

RefreshList::RefreshList(int spacing, QWidget* parent) : QScrollArea(parent)
{
    setObjectName(QStringLiteral("RefreshList"));
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    _rows = new AlwaysScrollable(this);
    _rows->setAutoFillBackground(false);
    _column = new QVBoxLayout(_rows);
    _column->setContentsMargins(16, 8, 16, 96); // room under the last row for the add button
    _column->setSpacing(spacing);
    // Rows stand at the top at their height for the width; the stretch takes
    // what is left (an alignment would size them by their width-less hint).
    _column->addStretch(1);
    setWidget(_rows);
    viewport()->setAutoFillBackground(false);

    _ring = new ProgressRing(28, this);
    _ring->hide();
    // Presses and drags land on the rows' own widgets; the pull sees them all.
    qApp->installEventFilter(this);
}

RefreshList::~RefreshList()
{
    if (qApp)
        qApp->removeEventFilter(this);
}

void RefreshList::addRow(QWidget* row) { _column->insertWidget(_column->count() - 1, row); }

bool RefreshList::_atTop() const { return verticalScrollBar()->value() <= verticalScrollBar()->minimum(); }

void RefreshList::resizeEvent(QResizeEvent* event)
{
    QScrollArea::resizeEvent(event);
    _rows->updateGeometry();
    _placeIndicator();
}

void RefreshList::_placeIndicator()
{
    const QSize s = _ring->sizeHint();
    const double shown = _refreshing ? pullDistance : std::min<double>(_pull, pullDistance);
    _ring->setGeometry((width() - s.width()) / 2, int(shown / 2 - s.height() / 2.0), s.width(), s.height());
    _ring->setVisible(_refreshing || _pull > 0);
    _ring->raise();
}

void RefreshList::_setPull(double pull)
{
    _pull = std::max(0.0, pull);
    _rows->move(0, int(std::min<double>(_pull, pullDistance * 1.5)) - verticalScrollBar()->value());
    _placeIndicator();
}

bool RefreshList::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseMove && type != QEvent::MouseButtonRelease &&
        type != QEvent::Wheel)
        return QScrollArea::eventFilter(watched, event);
    if (!inside(watched, viewport()))
        return QScrollArea::eventFilter(watched, event);

    if (type == QEvent::Wheel) {
        auto* e = static_cast<QWheelEvent*>(event);
        const int dy = e->angleDelta().y();
        if (dy > 0 && _atTop()) {
            // Only turns close together count, not the tail of a long scroll up.
            if (!_wheelClock.isValid() || _wheelClock.elapsed() > 600)
                _wheel = 0;
            _wheelClock.restart();
            _wheel += dy;
            if (_wheel >= wheelOverscroll) {
                _wheel = 0;
                refresh();
            }
        } else {
            _wheel = 0;
        }
        return QScrollArea::eventFilter(watched, event);
    }

    auto* e = static_cast<QMouseEvent*>(event);
    if (type == QEvent::MouseButtonPress) {
        if (e->button() == Qt::LeftButton) {
            _pressed = true;
            _pulling = false;
            _pressAt = e->globalPosition();
        }
    } else if (type == QEvent::MouseMove) {
        if (!_pressed || !(e->buttons() & Qt::LeftButton))
            return false;
        const QPointF d = e->globalPosition() - _pressAt;
        if (!_pulling) {
            if (d.y() < 8 || d.y() <= std::abs(d.x()) || !_atTop() || _refreshing)
                return false;
            _pulling = true;
            // The pressed row must not take this as a click.
            if (auto* w = qobject_cast<QWidget*>(watched); w && w != viewport()) {
                const QPointF outside(-100000, -100000);
                QMouseEvent release(QEvent::MouseButtonRelease, outside, w->mapToGlobal(outside), Qt::LeftButton,
                                    Qt::NoButton, Qt::NoModifier);
                _pressed = false;
                QApplication::sendEvent(w, &release);
                _pressed = true;
            }
        }
        _setPull(d.y() * 0.6); // the rows follow the pointer with some resistance
        return true;
    } else if (type == QEvent::MouseButtonRelease && e->button() == Qt::LeftButton && _pressed) {
        _pressed = false;
        if (_pulling) {
            _pulling = false;
            const bool far = _pull >= pullDistance;
            _setPull(0);
            if (far)
                refresh();
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void RefreshList::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_F5 && event->modifiers() == Qt::NoModifier) {
        refresh();
        return;
    }
    QScrollArea::keyPressEvent(event);
}

void RefreshList::refresh()
{
    if (_refreshing || !_onRefresh)
        return;
    _run();
}

QCoro::Task<> RefreshList::_run()
{
    QPointer self(this);
    _refreshing = true;
    _placeIndicator();
    Q_EMIT refreshStarted();
    try {
        co_await _onRefresh();
    } catch (...) {
        // The owner shows its own failure.
    }
    if (!self)
        co_return;
    _refreshing = false;
    _placeIndicator();
    Q_EMIT refreshFinished();
}

} // namespace lumo
