#pragma once
// Painter and particle records of the shared components, kept as plain data
// so their geometry can be checked without a window.

#include "widgets.h"

#include <QGraphicsEffect>
#include <QImage>
#include <QLineF>
#include <QRectF>

#include <random>

class QPainter;

namespace lumo::detail {

// Text in a theme text style and a colour role, both read at paint time;
// wraps to its width.
class ThemedText : public QWidget {
    Q_OBJECT
public:
    using StyleOf = TextStyle TextTheme::*;
    using ColorOf = std::function<QColor(const Theme&)>;

    ThemedText(const QString& text, StyleOf style, ColorOf color, Qt::Alignment align = Qt::AlignLeft,
               QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    TextStyle textStyle() const;
    QColor color() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QString _text;
    StyleOf _style;
    ColorOf _color;
    Qt::Alignment _align;
};

// Height of `text` laid out in `style` on `width` pixels (wrapping), with the
// style's line height.
double textHeight(const QString& text, const TextStyle& style, double width);
// Natural width of the widest line.
double textWidth(const QString& text, const TextStyle& style);
void drawText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, const QColor& color,
              Qt::Alignment align);

// The brand gradient of GradientText over `bounds`: teal, deep teal, cyan
// from top-left to bottom-right.
QLinearGradient textGradient(const QRectF& bounds);
// Draws `text` (white, then filled with the gradient over its bounds).
void paintGradientText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style,
                       Qt::Alignment align);

// What a card draws: border, one shadow, vertical offset.
struct CardLook {
    QColor border;
    double borderWidth = 1.0;
    Shadow shadow;
    double dy = 0;

    static CardLook of(const Theme& theme, bool lifted, bool selected);
    CardLook lerp(const CardLook& other, double t) const;
};

// Draws a card's soft shadow outside its bounds and shifts it by `dy`.
class CardEffect : public QGraphicsEffect {
    Q_OBJECT
public:
    using QGraphicsEffect::QGraphicsEffect;
    void setLook(const Shadow& shadow, double dy, double radius);
    QRectF boundingRectFor(const QRectF& rect) const override;

protected:
    void draw(QPainter* painter) override;

private:
    Shadow _shadow;
    double _dy = 0, _radius = 18;
    QImage _mask;
    QSize _maskFor;
    double _maskBlur = -1;
};

// A rounded-rectangle shadow mask blurred like a Gaussian of `blurRadius`
// (the sigma of a blur radius r is 0.57735 r + 0.5); `pad` pixels are added around.
QImage shadowMask(QSize size, double radius, double blurRadius, int* pad);

// The shimmer's gradient line at animation value v over a box of `width`:
// start at alignment 2v - 2, end at 2v (alignment -1..1 across the box).
QLineF shimmerLine(double v, double width);

struct RingPainter {
    static constexpr double stroke = 12;
    double progress = 0;
    QColor trackColor;

    struct Geometry {
        QPointF center;
        double radius = 0;
        // Qt degrees: 90 is the top; negative spans run clockwise.
        double startDeg = 90;
        double spanDeg = 0;
        bool hasArc = false;
    };
    Geometry geometry(QSizeF size) const;
    void paint(QPainter& p, QSizeF size) const;
    bool shouldRepaint(const RingPainter& old) const;
};

struct Particle {
    double x = 0;      // 0..1 of the width
    double angle = 0;  // radians
    double speed = 0;  // 0.6..1.5
    double size = 0;   // 5..12 px
    QColor color;
};

// The five confetti colours, in generator order.
QList<QColor> confettiColors();

// Draws the particles in the generator's order: x, angle, speed, size, colour.
QList<Particle> makeParticles(std::mt19937& gen, int count);

struct ConfettiPainter {
    QList<Particle> particles;
    double t = 0;

    struct Placement {
        QPointF origin;
        double rotation = 0; // radians
        QSizeF size;
        QColor color;
    };
    QList<Placement> layout(QSizeF area) const;
    void paint(QPainter& p, QSizeF area) const;
    bool shouldRepaint(const ConfettiPainter& old) const { return t != old.t; }
};

} // namespace lumo::detail
