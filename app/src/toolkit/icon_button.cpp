/*
 * Paints a round button by hand: a filled disc, a translucent overlay while it is hovered, focused
 * or pressed, and the icon recoloured to one flat tint. The enter and leave handlers set _hover
 * and repaint, because paintEvent reads it.
 */
#include "toolkit/icon_button.h"

#include "theme.h"

#include <QImage>
#include <QPainter>

namespace lumo {

TonalIconButton::TonalIconButton(const QIcon& icon, const QString& toolTip, int diameter, QWidget* parent)
    : QAbstractButton(parent), _diameter(diameter)
{
    setIcon(icon);
    setToolTip(toolTip);
    setAccessibleName(toolTip);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    setFixedSize(diameter, diameter);
}

void TonalIconButton::enterEvent(QEnterEvent* e)
{
    _hover = true;
    update();
    QAbstractButton::enterEvent(e);
}

void TonalIconButton::leaveEvent(QEvent* e)
{
    _hover = false;
    update();
    QAbstractButton::leaveEvent(e);
}

void TonalIconButton::paintEvent(QPaintEvent*)
{
    const Theme& t = LmThemeX::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    QColor fill = t.scheme.secondaryContainer;
    if (!isEnabled())
        fill = withOpacity(t.scheme.onSurface, 0.12);
    p.setBrush(fill);
    p.drawEllipse(rect());
    // The overlay is 12% while pressed and 8% otherwise, drawn over the base fill.
    if (isDown() || _hover || hasFocus()) {
        p.setBrush(withOpacity(t.scheme.onSecondaryContainer, isDown() ? 0.12 : 0.08));
        p.drawEllipse(rect());
    }
    // The icon box is 11/20 of the diameter: 22 px on a 40 px button, centred.
    const int s = _diameter * 11 / 20;
    const QRect box((width() - s) / 2, (height() - s) / 2, s, s);
    const qreal dpr = devicePixelRatioF();
    // Drawing into an image at the device pixel ratio keeps the icon sharp. SourceIn then
    // recolours every painted pixel and keeps its alpha, so any icon comes out in a single tint.
    QImage img(box.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    img.setDevicePixelRatio(dpr);
    img.fill(Qt::transparent);
    {
        QPainter ip(&img);
        icon().paint(&ip, QRect(QPoint(0, 0), box.size()));
        ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
        ip.fillRect(img.rect(), isEnabled() ? t.scheme.onSecondaryContainer : withOpacity(t.scheme.onSurface, 0.38));
    }
    p.drawImage(box.topLeft(), img);
}

} // namespace lumo
