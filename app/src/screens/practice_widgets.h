#pragma once
// Pieces the writing and tutor screens share: a widget showing one of the
// shared icons, and a scroll area that gives its page the height the page
// needs at the viewport's width.

#include <QColor>
#include <QIcon>
#include <QRectF>
#include <QScrollArea>
#include <QWidget>

#include "toolkit/icons.h"

#include <functional>

class QPainter;

namespace lumo {

// An icon at a fixed size, painted by `paint` on every paint so that it
// follows theme switches.
class IconView : public QWidget {
    Q_OBJECT
public:
    using Paint = std::function<void(QPainter&, const QRectF&)>;
    IconView(Paint paint, int size, QWidget* parent = nullptr);
    static IconView* of(IconKind kind, int size, std::function<QColor()> color);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    Paint _paint;
};

// Wrapped texts would otherwise make the page measure itself at its narrowest
// and leave empty space below it, or cut it off.
class FittedScroll : public QScrollArea {
public:
    explicit FittedScroll(QWidget* parent = nullptr);
    void setPage(QWidget* page);

protected:
    void resizeEvent(QResizeEvent* e) override;
    bool eventFilter(QObject* o, QEvent* e) override;

private:
    void _fit();
};

} // namespace lumo
