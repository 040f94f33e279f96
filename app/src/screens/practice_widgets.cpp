#include "screens/practice_widgets.h"

#include "toolkit/icons.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QResizeEvent>

#include <algorithm>

namespace lumo {

void paintPracticeIcon(QPainter& painter, PracticeIcon kind, const QRectF& box, const QColor& color)
{
    if (kind == PracticeIcon::micOutlined) {
        paintIcon(painter, IconKind::microphone, box, color);
        return;
    }
    if (kind == PracticeIcon::micFilled) {
        paintIcon(painter, IconKind::microphone, box, color);
        // The capsule painted solid under the outline, as the speaking screen does.
        painter.save();
        painter.setRenderHint(QPainter::Antialiasing);
        const double k = box.width() / 24.0;
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawRoundedRect(QRectF(box.x() + 8.5 * k, box.y() + 2.5 * k, 7 * k, 12 * k), 3.5 * k, 3.5 * k);
        painter.restore();
        return;
    }
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.translate(box.topLeft());
    painter.scale(box.width() / 24.0, box.height() / 24.0);
    painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    painter.setBrush(Qt::NoBrush);
    switch (kind) {
    case PracticeIcon::spellCheck: {
        // "abc" as an A with a bar, then a tick below to the right.
        QPainterPath a;
        a.moveTo(3, 14);
        a.lineTo(7, 3.5);
        a.lineTo(11, 14);
        painter.drawPath(a);
        painter.drawLine(QPointF(4.5, 10.2), QPointF(9.5, 10.2));
        QPainterPath b;
        b.moveTo(13.5, 3.5);
        b.lineTo(13.5, 14);
        b.lineTo(17, 14);
        b.quadTo(19.5, 14, 19.5, 11.6);
        b.quadTo(19.5, 9.2, 17, 9.2);
        b.lineTo(13.5, 9.2);
        painter.drawPath(b);
        QPainterPath tick;
        tick.moveTo(11, 18);
        tick.lineTo(14, 21);
        tick.lineTo(21.5, 13.5);
        painter.drawPath(tick);
        break;
    }
    case PracticeIcon::checkCircle: {
        painter.setPen(Qt::NoPen);
        painter.setBrush(color);
        painter.drawEllipse(QPointF(12, 12), 10, 10);
        painter.setPen(QPen(Qt::white, 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        painter.setBrush(Qt::NoBrush);
        QPainterPath tick;
        tick.moveTo(7.5, 12.3);
        tick.lineTo(10.6, 15.3);
        tick.lineTo(16.5, 9);
        painter.drawPath(tick);
        break;
    }
    case PracticeIcon::arrowForward: {
        painter.drawLine(QPointF(4, 12), QPointF(20, 12));
        QPainterPath head;
        head.moveTo(13.5, 5.5);
        head.lineTo(20, 12);
        head.lineTo(13.5, 18.5);
        painter.drawPath(head);
        break;
    }
    case PracticeIcon::copy: {
        painter.drawRoundedRect(QRectF(8.5, 7.5, 11.5, 13.5), 2, 2);
        QPainterPath back;
        back.moveTo(15.5, 4);
        back.lineTo(6.5, 4);
        back.quadTo(4.5, 4, 4.5, 6);
        back.lineTo(4.5, 17);
        painter.drawPath(back);
        break;
    }
    case PracticeIcon::waveform: {
        const double heights[] = {4, 10, 16, 8, 13, 6};
        for (int i = 0; i < 6; ++i) {
            const double x = 3.5 + i * 3.4;
            painter.drawLine(QPointF(x, 12 - heights[i] / 2), QPointF(x, 12 + heights[i] / 2));
        }
        break;
    }
    case PracticeIcon::micFilled:
    case PracticeIcon::micOutlined:
        break;
    }
    painter.restore();
}

QIcon practiceIcon(PracticeIcon kind, const QColor& color, int size)
{
    const qreal dpr = qApp ? qApp->devicePixelRatio() : 1.0;
    QPixmap pm(QSize(size, size) * dpr);
    pm.setDevicePixelRatio(dpr);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    paintPracticeIcon(p, kind, QRectF(0, 0, size, size), color);
    p.end();
    return QIcon(pm);
}

IconView::IconView(Paint paint, int size, QWidget* parent) : QWidget(parent), _paint(std::move(paint))
{
    setFixedSize(size, size);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

IconView* IconView::of(PracticeIcon kind, int size, std::function<QColor()> color)
{
    return new IconView([kind, color = std::move(color)](QPainter& p, const QRectF& box) {
        paintPracticeIcon(p, kind, box, color());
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
    const int h = std::max(need, viewport()->height());
    if (h > 0 && page->height() != h)
        page->setFixedHeight(h);
}

} // namespace lumo
