/*
 * Provides two pieces: an icon widget that repaints through a stored callback, and a scroll area
 * that sizes its single page to the height it needs at the viewport's current width, and never
 * less than the viewport. A resize of the area and each layout request from the page both lead to
 * _fit. The layout-request path is queued, so the height is measured after the page's layout has
 * settled.
 */
#include "screens/practice_widgets.h"

#include "toolkit/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>

namespace lumo {

IconView::IconView(Paint paint, int size, QWidget* parent) : QWidget(parent), _paint(std::move(paint))
{
    setFixedSize(size, size);
    // Clicks pass through the icon to whatever lies beneath it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

IconView* IconView::of(IconKind kind, int size, std::function<QColor()> color)
{
    return new IconView([kind, color = std::move(color)](QPainter& p, const QRectF& box) {
        paintIcon(p, kind, box, color());
    }, size);
}

void IconView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    _paint(p, QRectF(rect()));
}

FittedScroll::FittedScroll(QWidget* parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
}

void FittedScroll::setPage(QWidget* page)
{
    page->setAutoFillBackground(false);
    setWidget(page);
    page->installEventFilter(this);
}

void FittedScroll::resizeEvent(QResizeEvent* e)
{
    QScrollArea::resizeEvent(e);
    _fit();
}

bool FittedScroll::eventFilter(QObject* o, QEvent* e)
{
    if (o == widget() && e->type() == QEvent::LayoutRequest)
        QMetaObject::invokeMethod(this, [this] { _fit(); }, Qt::QueuedConnection);
    return QScrollArea::eventFilter(o, e);
}

void FittedScroll::_fit()
{
    QWidget* page = widget();
    if (!page)
        return;
    const int need = page->hasHeightForWidth() ? page->heightForWidth(viewport()->width())
                                               : page->sizeHint().height();
    // A short page still fills the view: a page that needs 300 in a 500-high viewport is set to
    // 500.
    const int h = std::max(need, viewport()->height());
    if (h > 0 && page->height() != h)
        page->setFixedHeight(h);
}

} // namespace lumo
