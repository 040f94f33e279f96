/*
 * Lets the user drag a content widget to the left and slides it out, or springs it back, on
 * release. The row reparents the content and installs itself as event filter on it and on every
 * descendant widget, so presses anywhere inside reach the row before the child handles them. A
 * press that moves far enough sideways becomes a drag: the child's press is cancelled, and
 * _setOffset shifts the content by the drag distance. On release the row animates either back to 0
 * or out to minus its width, then emits dismissed. The offset is kept at or below 0 and reapplied
 * on resize and padding changes.
 */
#include "toolkit/swipe_row.h"

#include "theme.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVariantAnimation>

#include <algorithm>

namespace lumo {

using namespace std::chrono_literals;

SwipeRow::SwipeRow(QWidget* content, QWidget* parent) : QWidget(parent), _content(content)
{
    _content->setParent(this);
    // Recursive, so nested children report presses too; children added later are caught through
    // ChildAdded in the filter.
    _watch(_content);
    // The row takes the content's size policy so layouts treat it like the content it wraps.
    setSizePolicy(_content->sizePolicy());
}

SwipeRow::~SwipeRow() = default;

void SwipeRow::_watch(QObject* o)
{
    // Non-widget objects get no mouse events and are skipped.
    if (!o->isWidgetType())
        return;
    o->installEventFilter(this);
    for (QObject* c : o->children())
        _watch(c);
}

void SwipeRow::setPadding(QMargins padding)
{
    _padding = padding;
    updateGeometry();
    _setOffset(_offset);
}

bool SwipeRow::hasHeightForWidth() const { return _content->hasHeightForWidth(); }

int SwipeRow::heightForWidth(int width) const
{
    // The padding is removed from the width before asking the content, then added back to the
    // height.
    return _content->heightForWidth(width - _padding.left() - _padding.right()) + _padding.top() + _padding.bottom();
}

QSize SwipeRow::sizeHint() const
{
    return _content->sizeHint().grownBy(_padding);
}

QSize SwipeRow::minimumSizeHint() const { return _content->minimumSizeHint().grownBy(_padding); }

void SwipeRow::resizeEvent(QResizeEvent*) { _setOffset(_offset); }

void SwipeRow::_setOffset(double x)
{
    // Positive values would move the content right; the clamp leaves only leftward shifts,
    // truncated to whole pixels below.
    _offset = std::min(0.0, x);
    const QRect rest = rect().marginsRemoved(_padding);
    _content->setGeometry(rest.translated(int(_offset), 0));
    update();
}

void SwipeRow::paintEvent(QPaintEvent*)
{
    // At rest nothing is drawn, so the parent's background shows through.
    if (_offset >= 0 || !_background)
        return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    _background(p, QRectF(rect().marginsRemoved(_padding)), this);
}

void SwipeRow::_cancelChildPress(QWidget* grabber)
{
    // The child that took the press must not see a click: it gets its
    // release far outside itself, where nothing is tapped.
    if (!grabber)
        return;
    // A point far outside the grabber, so its release lands off the widget and produces no click.
    const QPointF outside(-100000, -100000);
    QMouseEvent release(QEvent::MouseButtonRelease, outside, grabber->mapToGlobal(outside), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    _synthetic = true; // not ours to track
    QApplication::sendEvent(grabber, &release);
    _synthetic = false;
}

bool SwipeRow::eventFilter(QObject* watched, QEvent* event)
{
    // The synthetic release is seen by this filter too; letting it straight through keeps it from
    // changing _pressed or _dragging.
    if (_synthetic)
        return false;
    switch (event->type()) {
    case QEvent::ChildAdded:
        _watch(static_cast<QChildEvent*>(event)->child());
        break;
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        // Once dismissed, presses are ignored, so a row that is sliding out cannot be caught
        // again.
        if (e->button() == Qt::LeftButton && !_dismissed) {
            // Pressing mid-animation freezes the row where it is; the next drag continues from
            // that offset.
            if (_anim)
                _anim->stop();
            _pressed = true;
            _dragging = false;
            _pressAt = e->globalPosition();
            _startOffset = _offset;
        }
        break;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (!_pressed || !(e->buttons() & Qt::LeftButton))
            break;
        const QPointF d = e->globalPosition() - _pressAt;
        if (!_dragging) {
            // A drag needs at least slop pixels sideways and more sideways than vertical motion,
            // so vertical scrolling passes through; e.g. d = (9, 4) starts a swipe, d = (9, 12)
            // does not.
            if (std::abs(d.x()) < slop || std::abs(d.x()) <= std::abs(d.y()))
                break;
            _dragging = true;
            _cancelChildPress(qobject_cast<QWidget*>(watched));
        }
        _setOffset(_startOffset + d.x());
        // Consumed, so the child does not also react to the drag's moves.
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* e = static_cast<QMouseEvent*>(event);
        if (e->button() != Qt::LeftButton || !_pressed)
            break;
        _pressed = false;
        // A press that never became a drag falls through to the child as an ordinary click.
        if (!_dragging)
            break;
        _dragging = false;
        // Slides out once dragged at least threshold of the content width; e.g. with 300 px of
        // content, an offset of -120 dismisses and -119 springs back.
        if (-_offset >= threshold * _content->width())
            _animateTo(-width(), true);
        else
            _animateTo(0, false);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void SwipeRow::dismiss()
{
    if (_dismissed)
        return;
    // Minus the full width moves the content entirely past the left edge.
    _animateTo(-width(), true);
}

void SwipeRow::_animateTo(double target, bool thenDismiss)
{
    // Set before any animation runs, so presses are already ignored while the row slides out.
    if (thenDismiss)
        _dismissed = true;
    // When reduced() yields zero, the row jumps straight to the target and emits at once.
    const auto d = LmThemeX::reduced(180ms);
    if (d.count() == 0 || _offset == target) {
        _setOffset(target);
        if (thenDismiss)
            Q_EMIT dismissed();
        return;
    }
    if (!_anim) {
        _anim = new QVariantAnimation(this);
        _anim->setEasingCurve(QEasingCurve::OutCubic);
        connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _setOffset(v.toDouble()); });
    }
    _anim->stop();
    // Drops every earlier connection from the animation to this row, including a finished handler
    // from a previous call, before reconnecting.
    _anim->disconnect(this, nullptr);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { _setOffset(v.toDouble()); });
    if (thenDismiss)
        connect(_anim, &QVariantAnimation::finished, this, [this] { Q_EMIT dismissed(); });
    _anim->setDuration(int(d.count()));
    _anim->setStartValue(_offset);
    _anim->setEndValue(target);
    _anim->start();
}

} // namespace lumo
