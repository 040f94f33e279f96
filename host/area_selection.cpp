/*
 * Takes an area screenshot by covering each screen with a frameless, topmost window that paints a
 * frozen grab of that screen and lets the user drag a rectangle. captureArea waits for any open
 * popup menu to leave, grabs every screen, shows one SelectionOverlay per screen, and awaits a
 * single Completion that the overlays' chosen, cancelled and destroyed signals resolve. The chosen
 * rectangle, in global logical coordinates, is mapped to the grab's physical pixels by
 * selectionToPixels, copied, saved as PNG and read back as bytes. Overlays are held through
 * QPointer, so deleted ones drop out of overlays().
 */
#include "area_selection.h"

#include <QApplication>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

#include <cmath>
#include <stdexcept>

namespace lumo::host {

// Moves the rectangle to screen-local coordinates and scales by picture size over screen size;
// e.g. a 1920×1080 screen at (1920,0) with a 3840×2160 picture and selection (2020,100)-(2120,150)
// gives local (100,100)-(200,150), scale 2, and pixels (200,200)-(399,299), i.e. 200×100.
QRect selectionToPixels(const QRectF& selection, const QRect& screen, const QSize& picture)
{
    // An empty screen or picture returns an empty rect, which also keeps the scale from dividing
    // by zero.
    if (screen.isEmpty() || picture.isEmpty())
        return {};
    const QRectF local = selection.normalized().translated(-QPointF(screen.topLeft()));
    const double sx = double(picture.width()) / screen.width();
    const double sy = double(picture.height()) / screen.height();
    // Pointer positions come from whole device pixels, so each edge is a
    // whole pixel give or take rounding: the nearest one, not outward.
    const QRect pixels(QPoint(qRound(local.left() * sx), qRound(local.top() * sy)),
                       QPoint(qRound(local.right() * sx) - 1, qRound(local.bottom() * sy) - 1));
    // The -1 on right and bottom turns the rounded exclusive edge into QRect's inclusive one;
    // clipping to the picture leaves an empty rect when nothing of it is covered.
    return pixels.intersected(QRect(QPoint(), picture));
}

// ---------------------------------------------------------------- overlay

SelectionOverlay::SelectionOverlay(QScreen* screen, QPixmap picture)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint
                           | Qt::X11BypassWindowManagerHint),
      _picture(std::move(picture)), _screenGeometry(screen->geometry())
{
    // Deleted when closed, and closing an overlay never quits the application, even when it is the
    // last window.
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_QuitOnClose, false);
    setCursor(Qt::CrossCursor);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    // Placed on its own screen with that screen's logical geometry, so each overlay covers exactly
    // one screen.
    setScreen(screen);
    setGeometry(_screenGeometry);
}

// With no anchor, nothing is being dragged, either because there has been no press or because a
// click was discarded; otherwise the anchor and the current point span the rectangle, normalised
// so a drag up or to the left still has a positive size.
std::optional<QRectF> SelectionOverlay::selection() const
{
    if (!_anchor)
        return std::nullopt;
    return QRectF(*_anchor, _current).normalized();
}

void SelectionOverlay::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.drawPixmap(rect(), _picture);
    // Black at alpha 115 of 255.
    const QColor dim(0, 0, 0, 115);
    const auto sel = selection();
    // Before any press, the whole frozen picture is dimmed.
    if (!sel) {
        p.fillRect(rect(), dim);
        return;
    }
    // Converted from global to widget coordinates and clipped to the widget.
    const QRectF local = sel->translated(-QPointF(_screenGeometry.topLeft())).intersected(QRectF(rect()));
    // Dim everything but the selection.
    QRegion outside(rect());
    // toAlignedRect rounds outward, so the undimmed hole covers the whole selection.
    outside -= QRegion(local.toAlignedRect());
    p.setClipRegion(outside);
    p.fillRect(rect(), dim);
    p.setClipping(false);
    p.setPen(QPen(QColor(0x14, 0xB8, 0xA6), 2));
    p.setBrush(Qt::NoBrush);
    // A 2 px pen is centred on the path, so insetting by 1 keeps the outline inside the selection.
    p.drawRect(local.adjusted(1, 1, -1, -1));

    // The size in the picture's own pixels, above the selection (or inside
    // when there is no room above).
    const QRect px = selectionToPixels(*sel, _screenGeometry, _picture.size());
    // The size is given in picture pixels, so on a scaled screen it differs from the logical size
    // of the drag.
    const QString size = QStringLiteral("%1 × %2").arg(px.width()).arg(px.height());
    QFont f = font();
    f.setPixelSize(13);
    f.setBold(true);
    p.setFont(f);
    // The text bounds, padded by 8 px horizontally and 4 vertically, form the badge.
    const QRect text = QFontMetrics(f).boundingRect(size).adjusted(-8, -4, 8, 4);
    QPointF at(local.left(), local.top() - text.height() - 6);
    // If the badge would start above the widget's top, it goes 6 px inside the selection instead.
    if (at.y() < 0)
        at.setY(local.top() + 6);
    const QRectF badge(at, text.size());
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0, 0, 0, 190));
    p.drawRoundedRect(badge, 6, 6);
    p.setPen(Qt::white);
    p.drawText(badge, Qt::AlignCenter, size);
}

void SelectionOverlay::mousePressEvent(QMouseEvent* e)
{
    // The right button cancels even in the middle of a drag; any other non-left button is ignored.
    if (e->button() == Qt::RightButton) {
        Q_EMIT cancelled();
        return;
    }
    if (e->button() != Qt::LeftButton)
        return;
    // A press puts both points at the same place, giving an empty selection until the pointer
    // moves.
    _anchor = e->globalPosition();
    _current = e->globalPosition();
    update();
}

void SelectionOverlay::mouseMoveEvent(QMouseEvent* e)
{
    // Mouse tracking delivers moves with no button held; they are ignored until a press sets the
    // anchor.
    if (!_anchor)
        return;
    // The selection stays on the screen it began on.
    const QRectF bounds(_screenGeometry);
    // Clamped to left + width rather than QRect::right (width - 1), so a drag to the far edge
    // covers the last pixel.
    _current = QPointF(std::clamp(e->globalPosition().x(), bounds.left(), bounds.left() + bounds.width()),
                       std::clamp(e->globalPosition().y(), bounds.top(), bounds.top() + bounds.height()));
    update();
}

void SelectionOverlay::mouseReleaseEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || !_anchor)
        return;
    // Applies the release position as a final move so that it counts.
    mouseMoveEvent(e);
    const QRectF sel = *selection();
    // Fewer than 2 picture pixels in either direction counts as a click.
    if (selectionToPixels(sel, _screenGeometry, _picture.size()).width() < 2
        || selectionToPixels(sel, _screenGeometry, _picture.size()).height() < 2) {
        // A click without a drag: start again.
        _anchor.reset();
        update();
        return;
    }
    // The overlay stays open here; captureArea closes every overlay once the completion resolves.
    Q_EMIT chosen(sel);
}

void SelectionOverlay::keyPressEvent(QKeyEvent* e)
{
    if (e->key() == Qt::Key_Escape) {
        Q_EMIT cancelled();
        return;
    }
    // Other keys get QWidget's default handling.
    QWidget::keyPressEvent(e);
}

// ---------------------------------------------------------------- capture

QList<SelectionOverlay*> OverlayAreaCapture::overlays() const
{
    // A QPointer becomes null once its overlay is deleted, and such entries are skipped.
    QList<SelectionOverlay*> out;
    for (const auto& o : _overlays)
        if (o)
            out << o;
    return out;
}

QCoro::Task<std::optional<QByteArray>> OverlayAreaCapture::captureArea(QString path)
{
    // Overlays still alive mean another capture is waiting, so a second one throws at once.
    if (!overlays().isEmpty())
        throw std::runtime_error("một lần chụp khác đang diễn ra");

    // Started from the tray menu: wait until the menu has left the screen.
    bool menuWasOpen = false;
    // Polls every 20 ms while a popup menu is active.
    while (QApplication::activePopupWidget()) {
        menuWasOpen = true;
        Completion<bool> tick;
        QTimer::singleShot(20, qApp, [tick] { tick.resolve(true); });
        co_await tick;
    }
    // After a menu closes, waits `settle` (150 ms by default) more so the menu is not in the grab.
    if (menuWasOpen) {
        Completion<bool> settled;
        QTimer::singleShot(settle, qApp, [settled] { settled.resolve(true); });
        co_await settled;
    }

    const auto screens = QGuiApplication::screens();
    if (screens.isEmpty())
        throw std::runtime_error("không tìm thấy màn hình");

    // Each overlay's handlers resolve this same completion, either with the overlay and its
    // rectangle or with no result.
    Completion<std::optional<std::pair<SelectionOverlay*, QRectF>>> outcome;
    for (QScreen* screen : screens) {
        // grabWindow(0) grabs the whole screen; a null picture aborts with an error.
        QPixmap picture = screen->grabWindow(0);
        if (picture.isNull())
            throw std::runtime_error("không chụp được màn hình");
        auto* overlay = new SelectionOverlay(screen, picture);
        _overlays << overlay;
        connect(overlay, &SelectionOverlay::chosen, overlay,
                [outcome, overlay](QRectF sel) { outcome.resolve(std::pair(overlay, sel)); });
        connect(overlay, &SelectionOverlay::cancelled, overlay, [outcome] { outcome.resolve(std::nullopt); });
        connect(overlay, &QObject::destroyed, qApp, [outcome] { outcome.resolve(std::nullopt); });
    }
    for (const auto& o : _overlays) {
        o->show();
        o->raise();
    }
    // The first overlay takes focus and grabs the keyboard so Esc reaches keyPressEvent.
    if (QWidget* first = overlays().value(0)) {
        first->activateWindow();
        first->setFocus();
        first->grabKeyboard();
    }

    const auto result = co_await outcome;
    // The chosen picture outlives the overlays.
    QPixmap part;
    if (result) {
        // The part is copied before the overlays close, because closing deletes each overlay and
        // its picture.
        const auto [overlay, sel] = *result;
        if (overlay)
            part = overlay->picture().copy(selectionToPixels(sel, overlay->screenGeometry(), overlay->picture().size()));
    }
    // WA_DeleteOnClose makes each close delete its overlay after its keyboard grab is released.
    for (const auto& o : overlays()) {
        o->releaseKeyboard();
        o->close();
    }
    _overlays.clear();
    // A cancel returns no bytes and writes no file.
    if (!result)
        co_return std::nullopt;
    // The part is saved as PNG at `path` and read back from there; an empty part, a failed save or
    // a failed read throws.
    if (part.isNull() || !part.save(path, "PNG"))
        throw std::runtime_error("không ghi được ảnh chụp");
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("không đọc lại được ảnh chụp");
    co_return file.readAll();
}

} // namespace lumo::host
