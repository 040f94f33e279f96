#pragma once
// Area capture on a desktop where the program may read the screen (X11): a
// full-screen overlay per screen shows a frozen picture of it, the user drags
// a rectangle (Esc or the right button cancels), and the chosen part of the
// picture is written as PNG.

#include "platform/services/area_capture.h"
#include "toolkit/completion.h"

#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QWidget>

#include <chrono>
#include <optional>

class QScreen;

namespace lumo::host {

// The picture's pixels under `selection` (global logical coordinates) on a
// screen at `screen` (logical) whose picture is `picture` physical pixels
// large; clipped to the picture, empty when nothing of it is covered.
QRect selectionToPixels(const QRectF& selection, const QRect& screen, const QSize& picture);

// One screen's overlay.
class SelectionOverlay : public QWidget {
    Q_OBJECT
public:
    SelectionOverlay(QScreen* screen, QPixmap picture);
    const QPixmap& picture() const { return _picture; }
    QRect screenGeometry() const { return _screenGeometry; }
    // The dragged rectangle in global logical coordinates, if any.
    std::optional<QRectF> selection() const;

Q_SIGNALS:
    void chosen(QRectF globalSelection);
    void cancelled();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseMoveEvent(QMouseEvent*) override;
    void mouseReleaseEvent(QMouseEvent*) override;
    void keyPressEvent(QKeyEvent*) override;

private:
    QPixmap _picture;
    QRect _screenGeometry;
    std::optional<QPointF> _anchor; // global
    QPointF _current;               // global
};

class OverlayAreaCapture : public QObject, public platform::AreaCapture {
    Q_OBJECT
public:
    QCoro::Task<std::optional<QByteArray>> captureArea(QString path) override;
    // The overlays of the capture in progress (tests drive them).
    QList<SelectionOverlay*> overlays() const;

    // How long a closing menu gets to leave the screen before the picture
    // is taken.
    std::chrono::milliseconds settle{150};

private:
    QList<QPointer<SelectionOverlay>> _overlays;
};

} // namespace lumo::host
