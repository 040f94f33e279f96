/*
 * Draws an arc whose angle comes from _phase, which a looping QVariantAnimation drives from 0 to 1
 * every 1333 ms. showEvent starts it unless animations are disabled and hideEvent stops it; while
 * it is stopped, paintEvent draws a fixed three-quarter arc instead.
 */
#include "toolkit/progress_ring.h"

#include "theme.h"

#include <QPainter>
#include <QVariantAnimation>

#include <cmath>
#include <numbers>

namespace lumo {

ProgressRing::ProgressRing(int diameter, QWidget* parent)
    : QWidget(parent), _diameter(diameter), _stroke(diameter >= 30 ? 4.0 : 2.0),
      _spin(new QVariantAnimation(this))
{
    setFixedSize(diameter, diameter);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAccessibleName(QStringLiteral("Đang tải"));
    _spin->setStartValue(0.0);
    _spin->setEndValue(1.0);
    _spin->setDuration(1333);
    _spin->setLoopCount(-1);
    connect(_spin, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _phase = v.toDouble();
        update();
    });
}

void ProgressRing::setColor(const QColor& color)
{
    _color = color;
    update();
}

void ProgressRing::setStrokeWidth(double width)
{
    _stroke = width;
    update();
}

bool ProgressRing::isSpinning() const { return _spin->state() == QAbstractAnimation::Running; }

QSize ProgressRing::sizeHint() const { return {_diameter, _diameter}; }

void ProgressRing::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor c = _color.value_or(LmThemeX::of(this).scheme.primary);
    p.setPen(QPen(c, _stroke, Qt::SolidLine, Qt::RoundCap));
    // Half the stroke plus a pixel keeps the pen inside the widget: diameter 36 with stroke 4
    // gives inset 3 and a 30 by 30 arc rectangle.
    const double inset = _stroke / 2 + 1;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    if (!isSpinning()) {
        p.drawArc(r, 90 * 16, -270 * 16);
        return;
    }
    // The head runs ahead of the tail, so the arc grows and shrinks as it turns.
    const double turn = _phase * 360.0 * 2;
    // Each cycle spins two full turns while the sweep runs from 30° at phase 0 to 270° at 0.5 and
    // back to 30° at 1. Qt takes angles in sixteenths of a degree, and negative spans run
    // clockwise.
    const double sweep = 30 + 240 * (0.5 - 0.5 * std::cos(_phase * 2 * std::numbers::pi));
    p.drawArc(r, int((90 - turn) * 16), int(-sweep * 16));
}

void ProgressRing::showEvent(QShowEvent*)
{
    if (!LmThemeX::animationsDisabled())
        _spin->start();
}

void ProgressRing::hideEvent(QHideEvent*) { _spin->stop(); }

} // namespace lumo
