/*
 * Wraps theme-styled text into lines and paints them, and Chip puts one such label on a rounded
 * fill. StyledText reads its font and colour from the widget's current theme each time they are
 * needed, so theme switches reach layout and painting without extra wiring. lines() splits the
 * text at hard breaks, wraps each paragraph and elides past maxLines, caching the result by width,
 * text, font and limit. heightForWidth, sizeHint and paintEvent all build on lines() and
 * lineHeight(). The fluent setters return the widget so calls can chain, and they call
 * updateGeometry so the enclosing layout asks again for sizes.
 */
#include "toolkit/styled_text.h"

#include <QFontMetricsF>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include <cmath>

namespace lumo {

StyledText::StyledText(const QString& text, StyleOf style, ColorOf color, QWidget* parent)
    : QWidget(parent), _text(text), _style(style), _color(std::move(color))
{
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    setAccessibleName(text);
}

void StyledText::setText(const QString& text)
{
    // An unchanged text returns early, so no relayout or repaint is queued.
    if (text == _text)
        return;
    _text = text;
    setAccessibleName(text);
    updateGeometry();
    update();
}

StyledText* StyledText::weight(int w)
{
    _weight = w;
    updateGeometry();
    return this;
}

StyledText* StyledText::italic()
{
    _italic = true;
    updateGeometry();
    return this;
}

StyledText* StyledText::maxLines(int lines)
{
    _maxLines = lines;
    updateGeometry();
    return this;
}

StyledText* StyledText::align(Qt::Alignment a)
{
    _align = a;
    update();
    return this;
}

QFont StyledText::font() const
{
    // The style is a pointer-to-member into the theme's text set; the weight and italic overrides
    // are applied to a copy of its font.
    QFont f = (LmThemeX::of(this).text.*_style).font;
    if (_weight)
        f.setWeight(QFont::Weight(*_weight));
    if (_italic)
        f.setItalic(true);
    return f;
}

QColor StyledText::color() const { return _color(LmThemeX::of(this)); }

double StyledText::lineHeight() const
{
    const TextStyle& s = LmThemeX::of(this).text.*_style;
    const QFontMetricsF fm(font());
    // A positive style line height is a multiple of the font size, floored at the font's own
    // height; e.g. size 14 × 1.5 gives 21 px, which beats a 17 px font height.
    return s.lineHeight > 0 ? std::max(fm.height(), s.lineHeight * s.size()) : fm.height();
}

QStringList StyledText::lines(double width) const
{
    QStringList out;
    if (_text.isEmpty())
        return out;
    const QFont f = font();
    // Layout asks again and again for the same width.
    if (_cache.width == width && _cache.text == _text && _cache.font == f && _cache.maxLines == _maxLines)
        return _cache.lines;
    const QFontMetricsF fm(f);
    // Clamped to 1 so a zero or negative width still yields lines instead of an empty layout.
    width = std::max(1.0, width);
    const QStringList paragraphs = _text.split(u'\n');
    for (const QString& para : paragraphs) {
        QTextLayout layout(para, f);
        QTextOption opt;
        // Breaks at word boundaries, and inside a word only when that word alone is wider than the
        // line.
        opt.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(opt);
        layout.beginLayout();
        for (;;) {
            QTextLine line = layout.createLine();
            if (!line.isValid())
                break;
            line.setLineWidth(width);
            out.push_back(para.mid(line.textStart(), line.textLength()));
        }
        layout.endLayout();
        // An empty paragraph produces no QTextLine, so an empty string is pushed to keep the blank
        // line.
        if (para.isEmpty())
            out.push_back(QString());
    }
    if (_maxLines > 0 && out.size() > _maxLines) {
        QString rest = out.mid(_maxLines - 1).join(QString());
        out = out.mid(0, _maxLines - 1);
        out.push_back(fm.elidedText(rest, Qt::ElideRight, width));
    }
    // Trimming runs after the elision step and drops spaces left at wrap points, so right and
    // centre alignment are not pushed off.
    for (QString& l : out)
        while (l.endsWith(u' ') || l.endsWith(u'\n'))
            l.chop(1);
    _cache = {width, _text, f, _maxLines, out};
    return out;
}

int StyledText::heightForWidth(int width) const
{
    // At least one line tall, even for empty text.
    const int n = std::max<qsizetype>(1, lines(width).size());
    return int(std::ceil(n * lineHeight()));
}

QSize StyledText::sizeHint() const
{
    const QFontMetricsF fm(font());
    double w = 0;
    for (const QString& p : _text.split(u'\n'))
        w = std::max(w, fm.horizontalAdvance(p));
    // The widest paragraph unwrapped; the extra pixel keeps rounding from wrapping the text at its
    // own preferred width.
    const int width = int(std::ceil(w)) + 1;
    return {width, heightForWidth(width)};
}

QSize StyledText::minimumSizeHint() const
{
    // The widget may shrink to 24 px wide and one line high; narrower widths are answered by
    // heightForWidth with more lines.
    return {std::min(sizeHint().width(), 24), int(std::ceil(lineHeight()))};
}

void StyledText::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setFont(font());
    p.setPen(color());
    const double lh = lineHeight();
    const QFontMetricsF fm(font());
    // Extra leading is split evenly above and below each line's glyph box.
    const double lead = (lh - fm.height()) / 2;
    double y = 0;
    for (const QString& l : lines(width())) {
        QRectF r(0, y + lead, width(), fm.height());
        p.drawText(r, int(_align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, l);
        y += lh;
    }
}

StyledText::ColorOf StyledText::onSurface()
{
    return [](const Theme& t) { return t.scheme.onSurface; };
}

StyledText::ColorOf StyledText::muted()
{
    return [](const Theme& t) { return t.scheme.onSurfaceVariant; };
}

StyledText::ColorOf StyledText::primary()
{
    return [](const Theme& t) { return t.scheme.primary; };
}

Chip::Chip(const QString& text, StyledText::StyleOf style, StyledText::ColorOf foreground,
           StyledText::ColorOf background, double radius, QWidget* parent)
    : QWidget(parent), _background(std::move(background)), _radius(radius)
{
    // The 8 by 3 px margins keep the label clear of the rounded edges; the fixed size policy holds
    // the chip at its hint.
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(8, 3, 8, 3);
    _label = new StyledText(text, style, std::move(foreground));
    row->addWidget(_label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor Chip::background() const { return _background(LmThemeX::of(this)); }

void Chip::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(background());
    p.drawRoundedRect(QRectF(rect()), _radius, _radius);
}

} // namespace lumo
