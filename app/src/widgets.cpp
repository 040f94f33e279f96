/*
 * Shared painting helpers and the reusable widgets built on them: themed and gradient text, card
 * shadows, tinted icons, headers, empty, error and loading states, skeleton shimmers, grade
 * buttons, a progress ring and a confetti overlay. Text is measured and drawn through one
 * QTextLayout routine, so heights and painted lines agree, and styles and colours are read from
 * the current theme at paint time. AppCard blends its look from hover and selection animations and
 * hands shadow and lift to a QGraphicsEffect that caches a blurred mask. Painted-only widgets
 * install an accessibility factory when first built so assistive tools get a role and a name.
 */
#include "widgets.h"
#include "toolkit/progress_ring.h"
#include "widgets_p.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QBoxLayout>
#include <QGridLayout>
#include <QEnterEvent>
#include <QIconEngine>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QRandomGenerator>
#include <QSvgRenderer>
#include <QTextLayout>
#include <QVariantAnimation>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace lumo {

using namespace std::chrono_literals;

namespace {

// The brand colours are converted once at load and reused by the text gradient, the header fill,
// the ring sweep and the confetti.
const QColor teal = QColor::fromRgba(brand::teal);
const QColor deepTeal = QColor::fromRgba(brand::deepTeal);
const QColor cyan = QColor::fromRgba(brand::cyan);

// --- Accessibility ----------------------------------------------------------

// A widget announced with a fixed role and its accessible name only.
class RoleAccessible : public QAccessibleWidget {
public:
    RoleAccessible(QWidget* w, QAccessible::Role role)
        : QAccessibleWidget(w, role)
    {
    }
    // The name comes from accessibleName, which these widgets set from their text.
    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name)
            return widget()->accessibleName();
        return QAccessibleWidget::text(t);
    }
};

// Painted text hides its glyphs: no children, just the label.
class LabelAccessible : public RoleAccessible {
public:
    using RoleAccessible::RoleAccessible;
    // Reporting no children makes assistive tools read only the name, not the painted glyphs.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
};

// Matched on the class name Qt passes in; any other class gets nullptr, so Qt falls back to its
// own interfaces.
QAccessibleInterface* accessibleFactory(const QString& cls, QObject* object)
{
    auto* w = qobject_cast<QWidget*>(object);
    if (!w)
        return nullptr;
    if (cls == QLatin1String("lumo::GradientHeader"))
        return new RoleAccessible(w, QAccessible::Heading);
    if (cls == QLatin1String("lumo::GradientText") || cls == QLatin1String("lumo::detail::ThemedText") ||
        cls == QLatin1String("lumo::StreakRing"))
        return new LabelAccessible(w, QAccessible::StaticText);
    return nullptr;
}

void ensureAccessibility()
{
    // The function-local static runs the install once per process, however many widgets call this.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFactory);
        return true;
    }();
    (void)installed;
}

// --- Text layout ------------------------------------------------------------

double lineHeightOf(const TextStyle& style)
{
    // A positive style line height is a multiple of the pixel size; e.g. 16 px × 1.5 gives 24 px
    // per line.
    if (style.lineHeight > 0)
        return style.font.pixelSize() * style.lineHeight;
    return QFontMetricsF(style.font).height();
}

// Lays `text` out on `width`, returns the block's height.
double layoutText(QTextLayout& layout, const TextStyle& style, double width, Qt::Alignment align)
{
    // Shared by measuring and drawing, so textHeight and drawText place lines identically.
    layout.setFont(style.font);
    QTextOption option;
    option.setWrapMode(QTextOption::WordWrap);
    option.setAlignment(align & Qt::AlignHorizontal_Mask);
    layout.setTextOption(option);
    const double lh = lineHeightOf(style);
    double y = 0;
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        // Clamped to 1 px so a zero-width rect still lays out.
        line.setLineWidth(std::max(1.0, width));
        // Extra leading goes half above, half below, as the style asks.
        line.setPosition(QPointF(0, y + (lh - line.height()) / 2));
        // Every line advances by exactly one line height, so the returned height is the line count
        // times lh.
        y += lh;
    }
    layout.endLayout();
    return y;
}

} // namespace

namespace detail {

double textHeight(const QString& text, const TextStyle& style, double width)
{
    // Empty text takes no height.
    if (text.isEmpty())
        return 0;
    QTextLayout layout(text);
    // Rounded up so an integer widget height does not clip the last line.
    return std::ceil(layoutText(layout, style, width, Qt::AlignLeft));
}

double textWidth(const QString& text, const TextStyle& style)
{
    const QFontMetricsF fm(style.font);
    double w = 0;
    for (const QString& line : text.split(QLatin1Char('\n')))
        w = std::max(w, fm.horizontalAdvance(line));
    return std::ceil(w);
}

void drawText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style, const QColor& color,
              Qt::Alignment align)
{
    if (text.isEmpty())
        return;
    QTextLayout layout(text);
    // Laid out to the rect's width; the vertical flags below then offset the block's top.
    const double h = layoutText(layout, style, rect.width(), align);
    double y = rect.top();
    if (align & Qt::AlignVCenter)
        y += (rect.height() - h) / 2;
    else if (align & Qt::AlignBottom)
        y += rect.height() - h;
    // Save and restore keep the pen change from leaking to the caller's painter.
    p.save();
    p.setPen(color);
    layout.draw(&p, QPointF(rect.left(), y));
    p.restore();
}

QLinearGradient textGradient(const QRectF& bounds)
{
    // The gradient runs diagonally from the top-left to the bottom-right of the given bounds.
    QLinearGradient g(bounds.topLeft(), bounds.bottomRight());
    g.setColorAt(0.0, teal);
    g.setColorAt(0.5, deepTeal);
    g.setColorAt(1.0, cyan);
    return g;
}

void paintGradientText(QPainter& p, const QRectF& rect, const QString& text, const TextStyle& style,
                       Qt::Alignment align)
{
    if (text.isEmpty() || rect.isEmpty())
        return;
    // The text's own box inside `rect`, placed by the alignment.
    const double w = std::min(textWidth(text, style), rect.width());
    // The text box is clamped to the rect width, so the gradient spans only what is visible.
    const double h = textHeight(text, style, rect.width());
    double x = rect.left();
    if (align & Qt::AlignHCenter)
        x += (rect.width() - w) / 2;
    else if (align & Qt::AlignRight)
        x += rect.width() - w;
    double y = rect.top();
    if (align & Qt::AlignVCenter)
        y += (rect.height() - h) / 2;
    const QRectF box(x, y, w, h);

    // White glyphs first, then the gradient kept only where they are, so
    // colour glyphs (emoji) take the gradient too.
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Sized in device pixels with 2 px of slack so antialiased edges at the right and bottom are
    // kept; e.g. a 100×30 box at ratio 2 gives a 202×62 image.
    QImage layer((box.size() * dpr).toSize() + QSize(2, 2), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(dpr);
    layer.fill(Qt::transparent);
    {
        QPainter lp(&layer);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::TextAntialiasing);
        drawText(lp, QRectF(QPointF(0, 0), box.size()), text, style, Qt::white,
                 (align & Qt::AlignHorizontal_Mask) | Qt::AlignTop);
        // SourceIn keeps the gradient only where the glyphs left alpha.
        lp.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // The gradient is mapped to the box without the slack, so its stops line up with the text.
        lp.fillRect(QRectF(QPointF(0, 0), box.size() + QSizeF(2, 2)), textGradient(QRectF(QPointF(0, 0), box.size())));
    }
    // Drawn in logical coordinates; the layer's device pixel ratio scales it back down.
    p.drawImage(box.topLeft(), layer);
}

// --- ThemedText -------------------------------------------------------------

ThemedText::ThemedText(const QString& text, StyleOf style, ColorOf color, Qt::Alignment align, QWidget* parent)
    : QWidget(parent)
    , _text(text)
    , _style(style)
    , _color(std::move(color))
    , _align(align)
{
    // Installed before the accessible name is set, so the factory's interface is the one
    // announced.
    ensureAccessibility();
    QSizePolicy sp(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Height-for-width lets wrapping layouts ask for the height at the width they offer.
    sp.setHeightForWidth(true);
    setSizePolicy(sp);
    setAccessibleName(text);
}

void ThemedText::setText(const QString& text)
{
    if (text == _text)
        return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

// A copy of the current theme's style, read per call so theme changes apply on the next layout or
// paint.
TextStyle ThemedText::textStyle() const { return LmThemeX::of(this).text.*_style; }

QColor ThemedText::color() const { return _color(LmThemeX::of(this)); }

int ThemedText::heightForWidth(int width) const { return int(textHeight(_text, textStyle(), width)); }

QSize ThemedText::sizeHint() const
{
    // The extra pixel keeps rounding from wrapping the text at its own preferred width.
    const int w = int(textWidth(_text, textStyle())) + 1;
    return {w, heightForWidth(w)};
}

QSize ThemedText::minimumSizeHint() const
{
    // Long text may shrink to 80 px and grow taller by wrapping; shorter text keeps its own width.
    const int w = std::min(sizeHint().width(), 80);
    return {w, heightForWidth(w)};
}

void ThemedText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    drawText(p, rect(), _text, textStyle(), color(), _align);
}

// --- Cards ------------------------------------------------------------------

CardLook CardLook::of(const Theme& theme, bool lifted, bool selected)
{
    CardLook look;
    const QColor outlineVariant = theme.scheme.outlineVariant;
    // A selected card's border ignores the lift; the lift only changes the opacity of an
    // unselected border.
    if (selected) {
        look.border = theme.scheme.primary;
        look.borderWidth = 1.5;
    } else {
        look.border = withOpacity(outlineVariant, lifted ? 0.8 : 0.4);
        look.borderWidth = 1.0;
    }
    // A lifted card takes the first shadow of the glow set; a resting one picks its shadow by the
    // theme's brightness.
    if (lifted)
        look.shadow = LM::glow(0.12).first();
    else if (theme.brightness == Brightness::dark)
        look.shadow = Shadow{QColor::fromRgba(0x33000000), QPointF(0, 8), 24, 0};
    else
        look.shadow = Shadow{QColor::fromRgba(0x14282859), QPointF(0, 6), 24, 0};
    // A lifted card is drawn 2 px higher.
    look.dy = lifted ? -2 : 0;
    return look;
}

CardLook CardLook::lerp(const CardLook& o, double t) const
{
    // Each field is blended linearly: t 0 gives this look, t 1 gives o; e.g. a border width of 1.0
    // to 1.5 at t 0.5 gives 1.25.
    CardLook out;
    out.border = lerpColor(border, o.border, t);
    out.borderWidth = borderWidth + (o.borderWidth - borderWidth) * t;
    out.shadow.color = lerpColor(shadow.color, o.shadow.color, t);
    out.shadow.offset = shadow.offset + (o.shadow.offset - shadow.offset) * t;
    out.shadow.blurRadius = shadow.blurRadius + (o.shadow.blurRadius - shadow.blurRadius) * t;
    out.shadow.spread = shadow.spread + (o.shadow.spread - shadow.spread) * t;
    out.dy = dy + (o.dy - dy) * t;
    return out;
}

namespace {

// One pass of a box blur of radius r over rows (stride 1) or columns.
void boxBlur(std::vector<float>& src, std::vector<float>& dst, int w, int h, int r, bool horizontal)
{
    // n is the sample count along one line and lines the number of lines; the vertical pass reads
    // columns with a stride of w.
    const int n = horizontal ? w : h, lines = horizontal ? h : w;
    // Each output is the mean over a window of 2r+1 samples; samples outside the image count as
    // zero, so edges fade out.
    const float scale = 1.0f / float(2 * r + 1);
    for (int l = 0; l < lines; ++l) {
        auto at = [&](int i) -> float& { return horizontal ? src[size_t(l) * w + i] : src[size_t(i) * w + l]; };
        auto out = [&](int i) -> float& { return horizontal ? dst[size_t(l) * w + i] : dst[size_t(i) * w + l]; };
        float acc = 0;
        // Primes the running sum with the window centred on index 0.
        for (int i = -r; i <= r; ++i)
            acc += (i >= 0 && i < n) ? at(i) : 0.0f;
        for (int i = 0; i < n; ++i) {
            out(i) = acc * scale;
            const int add = i + r + 1, drop = i - r;
            // The window slides by adding the sample that enters and dropping the one that leaves,
            // so each line costs O(n) whatever the radius.
            acc += (add < n ? at(add) : 0.0f) - (drop >= 0 ? at(drop) : 0.0f);
        }
    }
}

} // namespace

QImage shadowMask(QSize size, double radius, double blurRadius, int* pad)
{
    // The sigma a blur radius stands for, as the usual box-shadow rule has it.
    const double sigma = blurRadius > 0 ? blurRadius * 0.57735 + 0.5 : 0;
    // The pad holds the blur tail; e.g. blur 24 gives sigma 24 × 0.57735 + 0.5 ≈ 14.36 and a pad
    // of ceil(43.07) = 44 px on each side.
    const int p = int(std::ceil(3 * sigma));
    if (pad)
        *pad = p;
    const int w = size.width() + 2 * p, h = size.height() + 2 * p;
    // A zero or negative padded size returns a null image, which the caller skips.
    if (w <= 0 || h <= 0)
        return {};
    QImage shape(w, h, QImage::Format_ARGB32_Premultiplied);
    shape.fill(Qt::transparent);
    {
        QPainter sp(&shape);
        sp.setRenderHint(QPainter::Antialiasing);
        sp.setPen(Qt::NoPen);
        sp.setBrush(Qt::white);
        sp.drawRoundedRect(QRectF(p, p, size.width(), size.height()), radius, radius);
    }
    // With no blur the hard rounded shape is the mask.
    if (sigma <= 0)
        return shape;
    // Three box blurs approximate the Gaussian.
    std::vector<float> a(size_t(w) * h), b(a.size());
    for (int y = 0; y < h; ++y) {
        const QRgb* line = reinterpret_cast<const QRgb*>(shape.constScanLine(y));
        for (int x = 0; x < w; ++x)
            a[size_t(y) * w + x] = float(qAlpha(line[x]));
    }
    // The box radius that three passes need for this sigma; e.g. sigma 14.36 gives (√825.4 − 1) /
    // 2 ≈ 13.9, rounded to 14, and never less than 1.
    const int r = std::max(1, int(std::lround((std::sqrt(4.0 * sigma * sigma + 1) - 1) / 2)));
    // Each pass blurs rows into b, then columns back into a, so a holds the result after the loop.
    for (int pass = 0; pass < 3; ++pass) {
        boxBlur(a, b, w, h, r, true);
        boxBlur(b, a, w, h, r, false);
    }
    QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        QRgb* line = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const int v = std::clamp(int(std::lround(a[size_t(y) * w + x])), 0, 255);
            // Premultiplied white at alpha v; the clamp absorbs rounding past 255.
            line[x] = qRgba(v, v, v, v);
        }
    }
    return out;
}

void CardEffect::setLook(const Shadow& shadow, double dy, double radius)
{
    // An unchanged look returns without update, so calls made from AppCard's paintEvent do not
    // queue another repaint.
    if (shadow.color == _shadow.color && shadow.offset == _shadow.offset &&
        shadow.blurRadius == _shadow.blurRadius && dy == _dy && radius == _radius)
        return;
    _shadow = shadow;
    _dy = dy;
    _radius = radius;
    update();
}

QRectF CardEffect::boundingRectFor(const QRectF& rect) const
{
    // Room for the widest shadow a card uses (blur 30, 10 down) and the lift.
    constexpr double margin = 70;
    return rect.adjusted(-margin, -margin, margin, margin);
}

void CardEffect::draw(QPainter* painter)
{
    const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
    painter->save();
    // Translating by dy moves the shadow and the card together, so a lift raises both.
    painter->translate(0, _dy);
    if (_shadow.color.alpha() > 0 && !bounds.isEmpty()) {
        const QSize size = bounds.size().toSize();
        // The blurred mask is rebuilt only when the size or blur changes; colour and offset
        // changes reuse it.
        if (size != _maskFor || _shadow.blurRadius != _maskBlur) {
            int pad = 0;
            _mask = shadowMask(size, _radius, _shadow.blurRadius, &pad);
            _maskFor = size;
            _maskBlur = _shadow.blurRadius;
        }
        if (!_mask.isNull()) {
            // The pad is recovered from the mask, which is the size plus twice the pad in each
            // direction.
            const int pad = (_mask.width() - size.width()) / 2;
            QImage tinted(_mask.size(), QImage::Format_ARGB32_Premultiplied);
            tinted.fill(_shadow.color);
            {
                QPainter tp(&tinted);
                // DestinationIn keeps the flat shadow colour only where the mask has alpha, scaled
                // by it.
                tp.setCompositionMode(QPainter::CompositionMode_DestinationIn);
                tp.drawImage(0, 0, _mask);
            }
            // Placed at the card's corner plus the shadow offset, moved up and left by the pad.
            painter->drawImage(bounds.topLeft() + _shadow.offset - QPointF(pad, pad), tinted);
        }
    }
    if (_dy == 0) {
        drawSource(painter);
    } else {
        // A widget source paints straight to the device and would ignore the
        // translation: draw it through a pixmap instead.
        QPoint offset;
        // NoPad keeps the pixmap at the source's own size, returned with its logical offset.
        const QPixmap pm = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::NoPad);
        if (!pm.isNull())
            painter->drawPixmap(offset, pm);
    }
    painter->restore();
}

} // namespace detail

// --- Icons ------------------------------------------------------------------

namespace icons {
namespace {

const char* pathOf(Name name)
{
    switch (name) {
    case Name::cloudOff:
        return "M19.35 10.04C18.67 6.59 15.64 4 12 4c-1.48 0-2.85.43-4.01 1.17l1.46 1.46C10.21 6.23 11.08 6 12 "
               "6c3.04 0 5.5 2.46 5.5 5.5v.5H19c1.66 0 3 1.34 3 3 0 1.13-.64 2.11-1.56 2.62l1.45 1.45C23.16 18.16 "
               "24 16.68 24 15c0-2.64-2.05-4.78-4.65-4.96zM3 5.27l2.75 2.74C2.56 8.15 0 10.77 0 14c0 3.31 2.69 6 6 "
               "6h11.73l2 2L21 20.73 4.27 4 3 5.27zM7.73 10l8 8H6c-2.21 0-4-1.79-4-4s1.79-4 4-4h1.73z";
    case Name::refresh:
        return "M17.65 6.35C16.2 4.9 14.21 4 12 4c-4.42 0-7.99 3.58-7.99 8s3.57 8 7.99 8c3.73 0 6.84-2.55 "
               "7.73-6h-2.08c-.82 2.33-3.04 4-5.65 4-3.31 0-6-2.69-6-6s2.69-6 6-6c1.66 0 3.14.69 4.22 1.78L13 "
               "11h7V4l-2.35 2.35z";
    case Name::inbox:
        return "M19 3H4.99c-1.11 0-1.98.89-1.98 2L3 19c0 1.1.88 2 1.99 2H19c1.1 0 2-.9 2-2V5c0-1.11-.9-2-2-2zm0 "
               "12h-4c0 1.66-1.35 3-3 3s-3-1.34-3-3H4.99V5H19v10z";
    case Name::search:
        return "M15.5 14h-.79l-.28-.27C15.41 12.59 16 11.11 16 9.5 16 5.91 13.09 3 9.5 3S3 5.91 3 9.5 5.91 16 9.5 "
               "16c1.61 0 3.09-.59 4.23-1.57l.27.28v.79l5 4.99L20.49 19l-4.99-5zm-6 0C7.01 14 5 11.99 5 9.5S7.01 5 "
               "9.5 5 14 7.01 14 9.5 11.99 14 9.5 14z";
    case Name::check:
        return "M9 16.17L4.83 12l-1.42 1.41L9 19 21 7l-1.41-1.41z";
    case Name::add:
        return "M19 13h-6v6h-2v-6H5v-2h6V5h2v6h6v2z";
    case Name::speaker:
        return "M3 9v6h4l5 5V4L7 9H3zm13.5 3c0-1.77-1.02-3.29-2.5-4.03v8.05c1.48-.73 2.5-2.25 2.5-4.02zM14 "
               "3.23v2.06c2.89.86 5 3.54 5 6.71s-2.11 5.85-5 6.71v2.06c4.01-.91 7-4.49 7-8.77s-2.99-7.86-7-8.77z";
    case Name::trash:
        return "M6 19c0 1.1.9 2 2 2h8c1.1 0 2-.9 2-2V7H6v12zM19 4h-3.5l-1-1h-5l-1 1H5v2h14V4z";
    case Name::touch:
        return "M9 11.24V7.5C9 6.12 10.12 5 11.5 5S14 6.12 14 7.5v3.74c1.21-.81 2-2.18 2-3.74C16 5.01 13.99 3 11.5 "
               "3S7 5.01 7 7.5c0 1.56.79 2.93 2 3.74zm9.84 4.63l-4.54-2.26c-.17-.07-.35-.11-.54-.11H13v-6c0-.83-.67-1.5-"
               "1.5-1.5S10 6.67 10 7.5v10.74l-3.43-.72c-.08-.01-.15-.03-.24-.03-.31 0-.59.13-.79.33l-.79.8 4.94 "
               "4.94c.27.27.65.44 1.06.44h6.79c.75 0 1.33-.55 1.44-1.28l.75-5.27c.01-.07.02-.14.02-.2 0-.62-.38-1.16-"
               ".91-1.38z";
    case Name::translate:
        return "M12.87 15.07l-2.54-2.51.03-.03c1.74-1.94 2.98-4.17 3.71-6.53H17V4h-7V2H8v2H1v1.99h11.17C11.5 7.92 "
               "10.44 9.75 9 11.35 8.07 10.32 7.3 9.19 6.69 8h-2c.73 1.63 1.73 3.17 2.98 4.56l-5.09 5.02L4 19l5-5 "
               "3.11 3.11.76-2.04zM18.5 10h-2L12 22h2l1.12-3h4.75L21 22h2l-4.5-12zm-2.62 7l1.62-4.33L19.12 17h-3.24z";
    case Name::camera:
        return "M12 8.8a3.2 3.2 0 1 0 0 6.4 3.2 3.2 0 1 0 0-6.4zM9 2L7.17 4H4c-1.1 0-2 .9-2 2v12c0 1.1.9 2 2 "
               "2h16c1.1 0 2-.9 2-2V6c0-1.1-.9-2-2-2h-3.17L15 2H9zm3 15c-2.76 0-5-2.24-5-5s2.24-5 5-5 5 2.24 5 5-2.24 "
               "5-5 5z";
    }
    // A name without a case gives an empty path, which renders nothing.
    return "";
}

class SvgIconEngine : public QIconEngine {
public:
    SvgIconEngine(Name name, std::function<QColor()> color)
        : _name(name)
        , _color(std::move(color))
    {
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State) override
    {
        // The path is wrapped in a 24×24 viewBox on each paint; its fill is replaced by the tint
        // below.
        const QByteArray svg = QByteArray("<svg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24'><path d='") +
                               pathOf(_name) + "' fill='black'/></svg>";
        const qreal dpr = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QImage img(rect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            QSvgRenderer(svg).render(&ip, QRectF(QPointF(0, 0), QSizeF(rect.size())));
            // SourceIn recolours every drawn pixel while keeping the antialiasing alpha.
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // The colour callback runs at paint time, so icons follow theme changes; with no
            // callback the icon is black.
            QColor c = _color ? _color() : QColor(Qt::black);
            // Disabled icons are drawn at 38% opacity.
            if (mode == QIcon::Disabled)
                c = withOpacity(c, 0.38);
            ip.fillRect(img.rect(), c);
        }
        painter->drawImage(rect.topLeft(), img);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        // pixmap() goes through paint(), so both paths render the same.
        QPixmap pm(size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        paint(&p, QRect(QPoint(0, 0), size), mode, state);
        return pm;
    }
    // The clone shares the same colour callback.
    QIconEngine* clone() const override { return new SvgIconEngine(_name, _color); }

private:
    Name _name;
    std::function<QColor()> _color;
};

} // namespace

QIcon make(Name name, std::function<QColor()> color) { return QIcon(new SvgIconEngine(name, std::move(color))); }

} // namespace icons

// --- GradientHeader ---------------------------------------------------------

GradientHeader::GradientHeader(const QString& title, const QString& subtitle, QWidget* parent)
    : QWidget(parent)
{
    ensureAccessibility();
    setAccessibleName(title);
    _title = new detail::ThemedText(title, &TextTheme::headlineMedium, [](const Theme& t) { return t.lm.onHero; });
    _subtitle =
        new detail::ThemedText(subtitle, &TextTheme::bodyMedium, [](const Theme& t) { return t.lm.onHeroMuted; });
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(20, 24, 20, 24);
    column->setSpacing(4);
    column->addWidget(_title);
    column->addWidget(_subtitle);
    // An empty subtitle is hidden so it adds no spacing.
    _subtitle->setVisible(!subtitle.isEmpty());
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Maximum);
}

QString GradientHeader::title() const { return _title->text(); }
QString GradientHeader::subtitle() const { return _subtitle->text(); }
void GradientHeader::setSubtitle(const QString& subtitle) { _subtitle->setText(subtitle); }

// The inset adds to the 24 px top margin; e.g. an inset of 32 gives 56, and the other margins
// match the constructor's.
void GradientHeader::setTopInset(int inset) { layout()->setContentsMargins(20, inset + 24, 20, 24); }

void GradientHeader::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = rect();
    constexpr double radius = 24;
    // Square top corners, and bottom corners rounded by radius through the two arcs below.
    QPainterPath path;
    path.moveTo(r.topLeft());
    path.lineTo(r.topRight());
    path.lineTo(r.right(), r.bottom() - radius);
    // Starts at 0° and sweeps −90°, clockwise, around the bottom-right corner.
    path.arcTo(QRectF(r.right() - 2 * radius, r.bottom() - 2 * radius, 2 * radius, 2 * radius), 0, -90);
    path.lineTo(r.left() + radius, r.bottom());
    // Starts at 270° and sweeps clockwise around the bottom-left corner.
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * radius, 2 * radius, 2 * radius), 270, -90);
    path.closeSubpath();
    QLinearGradient g(r.topLeft(), r.bottomRight());
    g.setColorAt(0, teal);
    g.setColorAt(1, deepTeal);
    p.fillPath(path, g);
}

// --- GradientText -----------------------------------------------------------

GradientText::GradientText(const QString& title, TextStyle TextTheme::*style, Qt::Alignment align, QWidget* parent)
    : QWidget(parent)
    , _title(title)
    , _style(style)
    , _align(align)
{
    ensureAccessibility();
    setAccessibleName(title);
    // A fixed vertical policy holds the widget at the height of its size hint.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
}

void GradientText::setTitle(const QString& title)
{
    _title = title;
    setAccessibleName(title);
    updateGeometry();
    update();
}

void GradientText::setWeight(int weight)
{
    _weight = weight;
    updateGeometry();
    update();
}

QFont GradientText::font() const
{
    QFont f = (LmThemeX::of(this).text.*_style).font;
    if (_weight)
        f.setWeight(QFont::Weight(*_weight));
    return f;
}

QSize GradientText::sizeHint() const
{
    TextStyle st = LmThemeX::of(this).text.*_style;
    st.font = font();
    // Two pixels of slack keep the measured title from wrapping at its own width.
    const int w = int(detail::textWidth(_title, st)) + 2;
    return {w, int(detail::textHeight(_title, st, w))};
}

// The minimum equals the hint, so the title does not shrink into wrapping.
QSize GradientText::minimumSizeHint() const { return sizeHint(); }

void GradientText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    TextStyle st = LmThemeX::of(this).text.*_style;
    st.font = font();
    // The title is vertically centred whatever alignment was given.
    detail::paintGradientText(p, rect(), _title, st, _align | Qt::AlignVCenter);
}

// --- SectionHeader ----------------------------------------------------------

SectionHeader::SectionHeader(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    _text = new detail::ThemedText(title, &TextTheme::titleMedium, [](const Theme& t) { return t.scheme.onSurface; });
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(0, 8, 0, 8);
    l->addWidget(_text);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

QString SectionHeader::title() const { return _text->text(); }

// --- AppCard ----------------------------------------------------------------

namespace {

// Shared by the painted shape and the shadow mask so their corners match.
constexpr double cardRadius = 18;

QEasingCurve easeOut()
{
    QEasingCurve c(QEasingCurve::BezierSpline);
    // Control points (0, 0), (0.58, 1) and (1, 1) give a curve that starts fast and settles
    // slowly.
    c.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return c;
}

} // namespace

AppCard::AppCard(QWidget* child, QMargins insets, std::function<void()> onTap, bool selected, QWidget* parent)
    : QWidget(parent)
    , _child(child)
    , _selected(selected)
    , _selection(selected ? 1 : 0)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(insets);
    if (child)
        l->addWidget(child);
    _liftAnim = new QVariantAnimation(this);
    _liftAnim->setEasingCurve(easeOut());
    connect(_liftAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // The lift runs from 0 to 1 and drives the blend between the resting and lifted looks.
        _lift = v.toDouble();
        _updateEffect();
        update();
    });
    _selectionAnim = new QVariantAnimation(this);
    _selectionAnim->setEasingCurve(easeOut());
    connect(_selectionAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        _selection = v.toDouble();
        _updateEffect();
        update();
    });
    // The effect must exist before setOnTap, which can reach _updateEffect through _animateTo.
    _effect = new detail::CardEffect(this);
    setGraphicsEffect(_effect);
    setOnTap(std::move(onTap));
    _updateEffect();
}

AppCard::~AppCard() = default;

void AppCard::setSelected(bool selected)
{
    if (selected == _selected)
        return;
    _selected = selected;
    _animateSelection(selected ? 1 : 0);
}

void AppCard::setOnTap(std::function<void()> onTap)
{
    const bool wasLifted = lifted();
    _onTap = std::move(onTap);
    // A pointing cursor marks a card that has a tap handler.
    if (_onTap)
        setCursor(Qt::PointingHandCursor);
    else
        unsetCursor();
    if (wasLifted != lifted())
        _animateTo(lifted() ? 1 : 0);
}

detail::CardLook AppCard::look() const
{
    const Theme& theme = LmThemeX::of(this);
    auto at = [&](bool selected) {
        // A two-step blend: the lift first within each selection state, then the selection between
        // those two; with both at 0 this is the resting unselected look.
        return detail::CardLook::of(theme, false, selected).lerp(detail::CardLook::of(theme, true, selected), _lift);
    };
    return at(false).lerp(at(true), _selection);
}

// The ripple counts as visible while its fade is above zero.
bool AppCard::rippleVisible() const { return _rippleFade > 0; }

void AppCard::_updateEffect()
{
    const auto l = look();
    _effect->setLook(l.shadow, l.dy, cardRadius);
}

void AppCard::_animateTo(double target) { _animate(_liftAnim, _lift, target); }

void AppCard::_animateSelection(double target) { _animate(_selectionAnim, _selection, target); }

void AppCard::_animate(QVariantAnimation* anim, double& value, double target)
{
    anim->stop();
    const auto d = LmThemeX::reduced(LmThemeX::motion(this).fast);
    // A zero duration or a value already at the target jumps at once and refreshes the effect.
    if (d.count() == 0 || value == target) {
        value = target;
        _updateEffect();
        update();
        return;
    }
    // The animation starts from the current value, so reversing mid-way is continuous.
    anim->setStartValue(value);
    anim->setEndValue(target);
    anim->setDuration(int(d.count()));
    anim->start();
}

void AppCard::_setHover(bool hover)
{
    const bool was = lifted();
    _hover = hover;
    // Only a change in lifted() starts the lift animation; the hover flag alone just repaints.
    if (was != lifted())
        _animateTo(lifted() ? 1 : 0);
    update();
}

void AppCard::enterEvent(QEnterEvent* e)
{
    _setHover(true);
    QWidget::enterEvent(e);
}

void AppCard::leaveEvent(QEvent* e)
{
    _setHover(false);
    QWidget::leaveEvent(e);
}

void AppCard::mousePressEvent(QMouseEvent* e)
{
    // Without a tap handler, or for other buttons, the press goes to the base class.
    if (!_onTap || e->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(e);
        return;
    }
    _pressed = true;
    const auto d = LmThemeX::reduced(200ms);
    // With motion reduced there is no ripple, but _pressed is already set so the release still
    // taps.
    if (d.count() == 0)
        return;
    _rippleAt = e->position();
    // Both ripple animations are built lazily on the first press.
    if (!_rippleAnim) {
        _rippleAnim = new QVariantAnimation(this);
        _rippleAnim->setStartValue(0.0);
        _rippleAnim->setEndValue(1.0);
        _rippleAnim->setEasingCurve(QEasingCurve::OutCubic);
        connect(_rippleAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _rippleGrow = v.toDouble();
            update();
        });
        _rippleFadeAnim = new QVariantAnimation(this);
        _rippleFadeAnim->setStartValue(1.0);
        _rippleFadeAnim->setEndValue(0.0);
        connect(_rippleFadeAnim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
            _rippleFade = v.toDouble();
            update();
        });
    }
    // A new press stops any running fade and restarts the ripple at full strength.
    _rippleFadeAnim->stop();
    _rippleFade = 1;
    _rippleGrow = 0;
    _rippleAnim->setDuration(int(d.count()));
    _rippleAnim->start();
}

void AppCard::mouseReleaseEvent(QMouseEvent* e)
{
    if (!_onTap || e->button() != Qt::LeftButton || !_pressed) {
        QWidget::mouseReleaseEvent(e);
        return;
    }
    _pressed = false;
    // The fade only starts when a ripple was drawn.
    if (_rippleFade > 0) {
        _rippleFadeAnim->setDuration(int(LmThemeX::reduced(200ms).count()));
        _rippleFadeAnim->start();
    }
    // A release outside the card cancels the tap; the ripple still fades.
    if (rect().contains(e->position().toPoint())) {
        // The action may close the page that holds this card: call it last.
        auto tap = _onTap;
        // A local copy keeps the std::function alive even if the call replaces or clears _onTap.
        tap();
    }
}

void AppCard::paintEvent(QPaintEvent*)
{
    const Theme& theme = LmThemeX::of(this);
    const auto l = look();
    // The look is refreshed on every paint, so theme changes also reach the shadow.
    _effect->setLook(l.shadow, l.dy, cardRadius);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double half = l.borderWidth / 2;
    // Inset by half the border width so the stroke stays inside the widget; the corner radius
    // shrinks to match.
    const QRectF box = QRectF(rect()).adjusted(half, half, -half, -half);
    QPainterPath shape;
    shape.addRoundedRect(box, cardRadius - half, cardRadius - half);
    p.fillPath(shape, theme.scheme.surface);
    if (_rippleFade > 0) {
        p.save();
        p.setClipPath(shape);
        // The distance to the farthest corner; e.g. a 300×100 card tapped at (50, 20) gives
        // hypot(250, 80) ≈ 262.5.
        const double reach = std::hypot(std::max(_rippleAt.x(), width() - _rippleAt.x()),
                                        std::max(_rippleAt.y(), height() - _rippleAt.y()));
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(theme.scheme.onSurface, 0.10 * _rippleFade));
        // The ripple starts at 30% of that reach and grows to all of it, covering the card at the
        // end.
        const double r = reach * (0.3 + 0.7 * _rippleGrow);
        p.drawEllipse(_rippleAt, r, r);
        p.restore();
    }
    p.setPen(QPen(l.border, l.borderWidth));
    p.setBrush(Qt::NoBrush);
    p.drawPath(shape);
}

// --- EmptyState -------------------------------------------------------------

namespace {

// The 72 px tinted circle holding a 34 px icon in the primary colour.
class IconBadge : public QWidget {
public:
    explicit IconBadge(const QIcon& icon)
        : _icon(icon)
    {
        setFixedSize(72, 72);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        const QColor primary = LmThemeX::of(this).scheme.primary;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(withOpacity(primary, 0.10));
        p.drawEllipse(rect());
        // (72 − 34) / 2 = 19 centres the 34 px icon in the badge.
        const QRect iconRect(19, 19, 34, 34);
        const qreal dpr = devicePixelRatioF();
        QImage img(iconRect.size() * dpr, QImage::Format_ARGB32_Premultiplied);
        img.setDevicePixelRatio(dpr);
        img.fill(Qt::transparent);
        {
            QPainter ip(&img);
            _icon.paint(&ip, QRect(QPoint(0, 0), iconRect.size()));
            ip.setCompositionMode(QPainter::CompositionMode_SourceIn);
            // SourceIn repaints the icon in the primary colour whatever colour the icon drew.
            ip.fillRect(img.rect(), primary);
        }
        p.drawImage(iconRect.topLeft(), img);
    }

private:
    QIcon _icon;
};

} // namespace

EmptyState::EmptyState(const QIcon& icon, const QString& title, const QString& message, QWidget* action,
                       QWidget* parent)
    : QWidget(parent)
    , _action(action)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(32, 32, 32, 32);
    outer->setSpacing(0);
    // Equal stretches above and below centre the content vertically.
    outer->addStretch(1);
    auto* badge = new IconBadge(icon);
    outer->addWidget(badge, 0, Qt::AlignHCenter);
    outer->addSpacing(16);
    _title = new detail::ThemedText(title, &TextTheme::titleMedium, [](const Theme& t) { return t.scheme.onSurface; },
                                    Qt::AlignHCenter);
    outer->addWidget(_title);
    outer->addSpacing(8);
    _message = new detail::ThemedText(message, &TextTheme::bodyMedium,
                                      [](const Theme& t) { return t.scheme.onSurfaceVariant; }, Qt::AlignHCenter);
    outer->addWidget(_message);
    // The action is optional; its spacing is added only with it.
    if (action) {
        outer->addSpacing(20);
        outer->addWidget(action, 0, Qt::AlignHCenter);
    }
    outer->addStretch(1);
}

QString EmptyState::title() const { return _title->text(); }
QString EmptyState::message() const { return _message->text(); }

EmptyState* errorView(const QString& message, std::function<void()> onRetry, QWidget* parent)
{
    auto* retry = new QPushButton(QStringLiteral("Thử lại"));
    retry->setProperty("variant", QStringLiteral("filled"));
    retry->setCursor(Qt::PointingHandCursor);
    // The colour callback holds a QPointer, so after the button is destroyed it reads null instead
    // of a dangling pointer.
    QPointer<QPushButton> guard(retry);
    retry->setIcon(icons::make(icons::Name::refresh, [guard] {
        return LmThemeX::of(guard.data()).scheme.onPrimary;
    }));
    retry->setIconSize(QSize(18, 18));
    // The connection's context is the button, so it ends with it; a null onRetry does nothing.
    QObject::connect(retry, &QPushButton::clicked, retry, [onRetry = std::move(onRetry)] {
        if (onRetry)
            onRetry();
    });
    // The black is irrelevant here: IconBadge repaints the icon in the primary colour.
    auto cloud = icons::make(icons::Name::cloudOff, [] { return QColor(Qt::black); });
    return new EmptyState(cloud, QStringLiteral("Mất kết nối"), message, retry, parent);
}

// --- LoadingView ------------------------------------------------------------

LoadingView::LoadingView(QWidget* parent)
    : QWidget(parent)
    , _ring(new ProgressRing(36, this))
{
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    setMinimumSize(48, 48);
    _ring->setStrokeWidth(3);
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // No margins and centre alignment keep the ring in the middle of whatever space the view gets.
    layout->addWidget(_ring, 0, 0, Qt::AlignCenter);
}

bool LoadingView::spinning() const { return _ring->isSpinning(); }

// --- Skeletons --------------------------------------------------------------

QLineF detail::shimmerLine(double v, double width)
{
    // Alignment a maps to x = (a + 1) / 2 * width.
    const double a0 = 2 * v - 2, a1 = 2 * v;
    // The highlight, in the middle of this line, moves from x = 0 at v 0 to x = width at v 1; e.g.
    // v 0 spans −width/2 to width/2.
    return QLineF((a0 + 1) / 2 * width, 0, (a1 + 1) / 2 * width, 0);
}

SkeletonBox::SkeletonBox(int height, int width, double radius, QWidget* parent)
    : QWidget(parent)
    , _height(height)
    , _width(width)
    , _radius(radius)
{
    // A negative width means the box fills the available width at a fixed height.
    if (width < 0) {
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        setFixedHeight(height);
    } else {
        setFixedSize(width, height);
    }
}

SkeletonBox::~SkeletonBox() = default;

// A flexible box hints 200 px wide.
QSize SkeletonBox::sizeHint() const { return {_width < 0 ? 200 : _width, _height}; }

void SkeletonBox::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only a paused shimmer is resumed; the animation itself is created on first paint.
    if (_c && _c->state() == QAbstractAnimation::Paused)
        _c->resume();
}

void SkeletonBox::hideEvent(QHideEvent* e)
{
    QWidget::hideEvent(e);
    // No shimmer while nobody can see it.
    if (_c && _c->state() == QAbstractAnimation::Running)
        _c->pause();
}

void SkeletonBox::paintEvent(QPaintEvent*)
{
    const QColor role = LmThemeX::of(this).scheme.surfaceContainerHighest;
    const QColor base = withOpacity(role, 0.5), highlight = withOpacity(role, 0.9);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // Checked on every paint, so switching animations off takes effect at the next frame.
    if (LmThemeX::animationsDisabled()) {
        // Turned off while sweeping: no more frames.
        if (_c)
            _c->stop();
        p.setBrush(base);
    } else {
        // A shimmer stopped by the disabled branch restarts once animations are allowed again.
        if (_c && _c->state() == QAbstractAnimation::Stopped)
            _c->start();
        if (!_c) {
            _c = new QVariantAnimation(this);
            _c->setStartValue(0.0);
            _c->setEndValue(1.0);
            _c->setDuration(1200);
            // Loops endlessly until stopped or paused when hidden.
            _c->setLoopCount(-1);
            // Every frame only schedules a repaint; the paint reads the current value.
            connect(_c, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
            _c->start();
        }
        const QLineF line = detail::shimmerLine(_c->currentValue().toDouble(), width());
        QLinearGradient g(line.p1(), line.p2());
        g.setColorAt(0, base);
        g.setColorAt(0.5, highlight);
        g.setColorAt(1, base);
        p.setBrush(g);
    }
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

SkeletonList::SkeletonList(int count, QWidget* parent)
    : QWidget(parent)
{
    auto* l = new QVBoxLayout(this);
    l->setContentsMargins(16, 16, 16, 16);
    l->setSpacing(8);
    for (int i = 0; i < count; ++i)
        l->addWidget(new SkeletonBox(64, -1, 18));
    l->addStretch(1);
}

// --- GradeButton ------------------------------------------------------------

namespace {

struct GradeFonts {
    TextStyle label, hint;
};

GradeFonts gradeFonts(const QWidget* w)
{
    const Theme& theme = LmThemeX::of(w);
    // Both styles start from labelLarge; the label is then bolded and the hint resized.
    GradeFonts f{theme.text.labelLarge, theme.text.labelLarge};
    f.label.font.setWeight(QFont::Bold);
    // The hint's 10 px follows the text scale like every other size.
    const double scale = theme.text.labelLarge.font.pixelSize() / 14.0;
    // E.g. a 14 px labelLarge gives a 10 px hint and a 21 px one gives 15 px, never below 1.
    f.hint.font.setPixelSize(std::max(1, int(std::lround(10 * scale))));
    f.hint.font.setWeight(QFont::Normal);
    // A zero line height makes the hint use its font's natural height.
    f.hint.lineHeight = 0;
    return f;
}

} // namespace

GradeButton::GradeButton(const QString& label, const QString& hint, const QColor& color,
                         std::function<void()> onPressed, QWidget* parent)
    : QPushButton(parent)
    , _label(label)
    , _hint(hint)
    , _color(color)
{
    setAccessibleName(announcement(label, hint));
    // Width ignores the content, so every button of a row gets the same share
    // however long its hint is.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // WA_Hover makes the widget repaint on hover, so underMouse() changes show at once.
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    connect(this, &QPushButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
}

QString GradeButton::announcement(const QString& label, const QString& hint)
{
    // Label A with hint B is announced as "A, B"; with no hint only the label.
    return hint.isEmpty() ? label : label + QStringLiteral(", ") + hint;
}

QSize GradeButton::sizeHint() const
{
    const auto f = gradeFonts(this);
    const double w = std::max(detail::textWidth(_label, f.label), detail::textWidth(_hint, f.hint));
    double h = QFontMetricsF(f.label.font).height();
    // The label and the optional hint stack vertically; the height returned is at least 56 px.
    if (!_hint.isEmpty())
        h += QFontMetricsF(f.hint.font).height();
    // 4 px of margin each side plus the button's own 16 px padding.
    return {int(std::ceil(w)) + 8 + 32, std::max(56, int(std::ceil(h)) + 24)};
}

// Buttons may shrink to 48 px wide but keep the hinted height.
QSize GradeButton::minimumSizeHint() const { return {48, sizeHint().height()}; }

void GradeButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 px side inset matches the margin counted in sizeHint.
    const QRectF box = QRectF(rect()).adjusted(4, 0, -4, 0);
    QPainterPath shape;
    shape.addRoundedRect(box, 14, 14);
    p.fillPath(shape, withOpacity(_color, 0.15));
    double overlay = 0;
    // Pressed beats hover; focus raises whatever overlay there is to at least 10%.
    if (isDown())
        overlay = 0.10;
    else if (underMouse())
        overlay = 0.08;
    if (hasFocus() && focusPolicy() != Qt::NoFocus)
        overlay = std::max(overlay, 0.10);
    if (overlay > 0)
        p.fillPath(shape, withOpacity(_color, overlay));

    const auto f = gradeFonts(this);
    const double lh = QFontMetricsF(f.label.font).height();
    const double hh = _hint.isEmpty() ? 0 : QFontMetricsF(f.hint.font).height();
    // Label and hint are centred as one block inside the box.
    const double top = box.top() + (box.height() - lh - hh) / 2;
    const QColor fg = isEnabled() ? _color : withOpacity(_color, 0.38);
    p.setPen(fg);
    p.setFont(f.label.font);
    p.drawText(QRectF(box.left(), top, box.width(), lh), Qt::AlignCenter | Qt::TextSingleLine, _label);
    if (!_hint.isEmpty()) {
        p.setFont(f.hint.font);
        p.drawText(QRectF(box.left(), top + lh, box.width(), hh), Qt::AlignCenter | Qt::TextSingleLine, _hint);
    }
}

// --- StreakRing -------------------------------------------------------------

detail::RingPainter::Geometry detail::RingPainter::geometry(QSizeF size) const
{
    Geometry g;
    g.center = QPointF(size.width() / 2, size.height() / 2);
    // Subtracting the stroke keeps the whole stroke inside the square; e.g. 132 px with a 10 px
    // stroke gives a 61 px radius.
    g.radius = (std::min(size.width(), size.height()) - stroke) / 2;
    // In Qt angles 90° is the top of the circle.
    g.startDeg = 90;
    const double p = std::clamp(progress, 0.0, 1.0);
    g.hasArc = p > 0;
    // A negative span runs clockwise; e.g. progress 0.25 gives −90°, from the top to the right
    // side.
    g.spanDeg = -p * 360.0;
    return g;
}

void detail::RingPainter::paint(QPainter& p, QSizeF size) const
{
    const Geometry g = geometry(size);
    // A widget too small for the stroke paints nothing.
    if (g.radius <= 0)
        return;
    const QRectF square(g.center - QPointF(g.radius, g.radius), QSizeF(2 * g.radius, 2 * g.radius));
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    QPen track(trackColor, stroke);
    track.setCapStyle(Qt::RoundCap);
    p.setPen(track);
    p.drawEllipse(square);
    if (g.hasArc) {
        // Qt's conical gradient turns counter-clockwise from its angle; the
        // stops are mirrored so the colours run clockwise from the top.
        QConicalGradient sweep(g.center, 90);
        sweep.setColorAt(0.0, teal);
        sweep.setColorAt(1.0 / 3, cyan);
        sweep.setColorAt(2.0 / 3, deepTeal);
        sweep.setColorAt(1.0, teal);
        QPen arc(QBrush(sweep), stroke);
        arc.setCapStyle(Qt::RoundCap);
        p.setPen(arc);
        // Full progress draws a whole ellipse, so the round caps do not overlap at a seam.
        if (g.spanDeg <= -360.0)
            p.drawEllipse(square);
        else
            p.drawArc(square, int(std::lround(g.startDeg * 16)), int(std::lround(g.spanDeg * 16)));
    }
    p.restore();
}

bool detail::RingPainter::shouldRepaint(const RingPainter& old) const
{
    return progress != old.progress || trackColor != old.trackColor;
}

StreakRing::StreakRing(int done, int total, int streak, QWidget* parent)
    : QWidget(parent)
    , _done(done)
    , _total(total)
    , _streak(streak)
{
    ensureAccessibility();
    setFixedSize(132, 132);
    setAccessibleName(label(done, total, streak));
    _anim = new QVariantAnimation(this);
    _anim->setEasingCurve(QEasingCurve::OutCubic);
    connect(_anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        // A snapshot of the progress before this step, compared below to skip needless repaints.
        const detail::RingPainter before{_progress, {}};
        _progress = v.toDouble();
        // Animations turned off mid-run: the final progress at once.
        if (LmThemeX::animationsDisabled() && _anim->state() == QAbstractAnimation::Running) {
            _anim->stop();
            _progress = _anim->endValue().toDouble();
        }
        if (detail::RingPainter{_progress, {}}.shouldRepaint(before))
            update();
    });
    // Before the first show this only jumps when no animation is needed; otherwise the sweep waits
    // for showEvent.
    _animateTo(target());
}

double StreakRing::targetProgress(int done, int total)
{
    // A zero or negative total shows an empty ring.
    if (total <= 0)
        return 0;
    // E.g. 3 of 12 gives 0.25; more done than total clamps to 1.
    return std::clamp(double(done) / double(total), 0.0, 1.0);
}

QString StreakRing::label(int done, int total, int streak)
{
    return QStringLiteral("Tiến độ hôm nay %1 trên %2 thẻ, chuỗi %3 ngày").arg(done).arg(total).arg(streak);
}

bool StreakRing::animating() const { return _anim->state() == QAbstractAnimation::Running; }

void StreakRing::setValues(int done, int total, int streak)
{
    const double before = target();
    _done = done;
    _total = total;
    _streak = streak;
    setAccessibleName(label(done, total, streak));
    // Only a change in the fraction animates; a streak-only change just repaints.
    if (target() != before)
        _animateTo(target());
    update();
}

void StreakRing::_animateTo(double target)
{
    _anim->stop();
    const auto d = LmThemeX::reduced(duration);
    if (d.count() == 0 || _progress == target) {
        _progress = target;
        update();
        return;
    }
    // Built off screen: the first showing starts the sweep.
    if (!_shown)
        return;
    _anim->setStartValue(_progress);
    _anim->setEndValue(target);
    _anim->setDuration(int(d.count()));
    _anim->start();
}

void StreakRing::showEvent(QShowEvent* e)
{
    QWidget::showEvent(e);
    // Only the first show starts the pending sweep.
    if (_shown)
        return;
    _shown = true;
    _animateTo(target());
}

void StreakRing::paintEvent(QPaintEvent*)
{
    const Theme& theme = LmThemeX::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    detail::RingPainter{_progress, withOpacity(theme.scheme.surfaceContainerHighest, 0.6)}.paint(p, size());

    TextStyle streakStyle = theme.text.titleLarge;
    streakStyle.font.setWeight(QFont::Weight(800));
    const TextStyle& countStyle = theme.text.labelSmall;
    // The streak text goes through the gradient layer, so the emoji takes the gradient too.
    const QString streakText = QStringLiteral("🔥%1").arg(_streak);
    const QString countText = QStringLiteral("%1/%2").arg(_done).arg(_total);
    // The text is confined to the width inside the stroke on both sides.
    const double inner = width() - 2 * detail::RingPainter::stroke;
    const double h1 = detail::textHeight(streakText, streakStyle, inner);
    const double h2 = detail::textHeight(countText, countStyle, inner);
    // The streak and count lines are centred together as one block.
    const double top = (height() - h1 - h2) / 2;
    const double left = detail::RingPainter::stroke;
    detail::paintGradientText(p, QRectF(left, top, inner, h1), streakText, streakStyle, Qt::AlignHCenter);
    detail::drawText(p, QRectF(left, top + h1, inner, h2), countText, countStyle, theme.scheme.onSurfaceVariant,
                     Qt::AlignHCenter);
}

// --- ConfettiBurst ----------------------------------------------------------

QList<QColor> detail::confettiColors()
{
    return {teal, deepTeal, cyan, QColor::fromRgba(0xFF10B981), QColor::fromRgba(0xFFF59E0B)};
}

QList<detail::Particle> detail::makeParticles(std::mt19937& gen, int count)
{
    std::uniform_real_distribution<double> real(0.0, 1.0);
    // Picks among the five colours confettiColors returns.
    std::uniform_int_distribution<int> pick(0, 4);
    const QList<QColor> colors = confettiColors();
    QList<Particle> out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        Particle p;
        // x is a fraction of the width; speed ranges 0.6 to 1.5 and size 5 to 12 px.
        p.x = real(gen);
        p.angle = real(gen) * 2 * std::numbers::pi;
        p.speed = real(gen) * 0.9 + 0.6;
        p.size = real(gen) * 7 + 5;
        p.color = colors[pick(gen)];
        out.push_back(p);
    }
    return out;
}

QList<detail::ConfettiPainter::Placement> detail::ConfettiPainter::layout(QSizeF area) const
{
    const double W = area.width(), H = area.height();
    // Opacity falls linearly from 1 to 0 over the burst.
    const double opacity = std::clamp(1 - t, 0.0, 1.0);
    QList<Placement> out;
    out.reserve(particles.size());
    for (const Particle& p : particles) {
        Placement pl;
        // x sways 18 px each way around the start; y starts 10% above the top and falls; e.g.
        // speed 1 at t 0.5 on 400 px gives 0.5 × 400 × 1.2 − 40 = 200.
        pl.origin = QPointF(p.x * W + 18 * std::sin(6 * t + p.angle), p.speed * t * H * 1.2 - 0.1 * H);
        pl.rotation = p.angle + 8 * t;
        // Each piece is twice as wide as it is tall.
        pl.size = QSizeF(p.size, p.size / 2);
        pl.color = withOpacity(p.color, opacity);
        out.push_back(pl);
    }
    return out;
}

void detail::ConfettiPainter::paint(QPainter& p, QSizeF area) const
{
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    for (const Placement& pl : layout(area)) {
        p.save();
        p.translate(pl.origin);
        // Rotation is kept in radians and converted to degrees for QPainter.
        p.rotate(pl.rotation * 180.0 / std::numbers::pi);
        p.fillRect(QRectF(-pl.size.width() / 2, -pl.size.height() / 2, pl.size.width(), pl.size.height()),
                   pl.color);
        p.restore();
    }
    p.restore();
}

struct ConfettiBurst::Generator {
    std::mt19937 gen;
};

ConfettiBurst::ConfettiBurst(bool fire, QWidget* parent, std::optional<std::uint32_t> seed)
    : QWidget(parent)
    , _fire(fire)
    , _random(std::make_unique<Generator>(Generator{std::mt19937(seed ? *seed : QRandomGenerator::global()->generate())}))
{
    // The overlay lets clicks pass through to the widgets under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    _c = new QVariantAnimation(this);
    _c->setStartValue(0.0);
    _c->setEndValue(1.0);
    _c->setDuration(int(duration.count()));
    connect(_c, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    connect(_c, &QVariantAnimation::finished, this, qOverload<>(&QWidget::update));
    // The burst filters its own events to catch parent changes.
    installEventFilter(this);
    _fitParent();
}

ConfettiBurst::~ConfettiBurst() = default;

const QList<detail::Particle>& ConfettiBurst::particles() const
{
    // Particles are made lazily once and reused by every later burst.
    if (_particles.isEmpty())
        _particles = detail::makeParticles(_random->gen, particleCount);
    return _particles;
}

bool ConfettiBurst::running() const { return _c->state() == QAbstractAnimation::Running; }

double ConfettiBurst::t() const { return running() ? _c->currentValue().toDouble() : 0.0; }

void ConfettiBurst::setFire(bool fire)
{
    const bool was = _fire;
    _fire = fire;
    // A burst starts only when fire turns from false to true and animations are on; _fire is
    // recorded either way.
    if (!fire || was || LmThemeX::animationsDisabled())
        return;
    // Builds the particles before the first frame is painted.
    particles();
    _c->stop();
    _c->start();
    // A child made after its parent was shown (or moved to a new parent)
    // stays hidden until shown; the burst would run unseen.
    if (QWidget* p = parentWidget()) {
        setGeometry(p->rect());
        show();
    }
    raise();
    Q_EMIT burstStarted();
}

void ConfettiBurst::_fitParent()
{
    if (QWidget* p = parentWidget()) {
        // Removing first avoids installing the filter twice on the same parent.
        p->removeEventFilter(this);
        p->installEventFilter(this);
        setGeometry(p->rect());
        raise();
    }
}

bool ConfettiBurst::eventFilter(QObject* watched, QEvent* event)
{
    // A reparent re-fits the overlay; parent resizes and shows keep it covering the parent's rect.
    if (watched == this && event->type() == QEvent::ParentChange)
        _fitParent();
    else if (watched == parentWidget() && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        setGeometry(parentWidget()->rect());
    return QWidget::eventFilter(watched, event);
}

void ConfettiBurst::paintEvent(QPaintEvent*)
{
    if (running() && LmThemeX::animationsDisabled())
        _c->stop(); // turned off mid-burst: nothing more is drawn
    // A finished or idle burst paints nothing.
    if (!running())
        return;
    QPainter p(this);
    detail::ConfettiPainter{particles(), t()}.paint(p, size());
}

} // namespace lumo
