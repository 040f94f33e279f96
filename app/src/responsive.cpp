/*
 * Maps a window width to a WindowClass and lays out ResponsiveCenter. ResponsiveCenter keeps its
 * single child horizontally centred and no wider than a maximum. It forwards the child's size
 * hints capped at that width and re-places the child on every resize and layout request.
 */
#include "responsive.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace lumo {

QString toString(WindowClass c)
{
    switch (c) {
    case WindowClass::compact: return QStringLiteral("WindowClass.compact");
    case WindowClass::medium: return QStringLiteral("WindowClass.medium");
    case WindowClass::expanded: return QStringLiteral("WindowClass.expanded");
    case WindowClass::large: return QStringLiteral("WindowClass.large");
    }
    return {};
}

// Breakpoints: below 600 is compact, 600–839 medium, 840–1239 expanded, and 1240 or more large.
// For example, 1000 gives expanded.
WindowClass windowClassOf(int w)
{
    if (w < 600)
        return WindowClass::compact;
    if (w < 840)
        return WindowClass::medium;
    if (w >= 1240)
        return WindowClass::large;
    return WindowClass::expanded;
}

WindowClass windowClassOf(const QWidget* context)
{
    // A null context counts as width 0, so it gives compact.
    return windowClassOf(context ? context->window()->width() : 0);
}

ResponsiveCenter::ResponsiveCenter(QWidget* child, int maximumWidth, QWidget* parent)
    : QWidget(parent), _child(child), _maximumWidth(maximumWidth)
{
    // Reparenting makes the centre own the child and show it inside itself.
    if (_child)
        _child->setParent(this);
}

QSize ResponsiveCenter::sizeHint() const
{
    if (!_child)
        return {};
    QSize s = _child->sizeHint();
    s.setWidth(std::min(s.width(), _maximumWidth));
    return s;
}

QSize ResponsiveCenter::minimumSizeHint() const
{
    return _child ? _child->minimumSizeHint().boundedTo(QSize(_maximumWidth, QWIDGETSIZE_MAX)) : QSize();
}

bool ResponsiveCenter::hasHeightForWidth() const { return _child && _child->hasHeightForWidth(); }

int ResponsiveCenter::heightForWidth(int width) const
{
    if (!_child)
        return 0;
    return _child->heightForWidth(std::min(width, _maximumWidth));
}

void ResponsiveCenter::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

bool ResponsiveCenter::event(QEvent* event)
{
    // The child's hints changed, so the parent layout is told through updateGeometry() and the
    // child is placed again.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void ResponsiveCenter::place()
{
    if (!_child)
        return;
    // With a width of 1000 and a maximum of 760, the child gets 760 at x 120; with a width of 500,
    // it gets 500 at x 0.
    const int w = std::min(width(), _maximumWidth);
    _child->setGeometry((width() - w) / 2, 0, w, height());
}

} // namespace lumo
