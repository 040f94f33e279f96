#pragma once
// Text in a theme text style and a colour role, both read when it paints, so
// it follows theme switches. Wraps to its width; with maxLines it is cut
// with an ellipsis. Weight and italics can override the style's.

#include "theme.h"

#include <QWidget>

#include <functional>
#include <optional>

namespace lumo {

class StyledText : public QWidget {
    Q_OBJECT
public:
    using StyleOf = TextStyle TextTheme::*;
    using ColorOf = std::function<QColor(const Theme&)>;

    StyledText(const QString& text, StyleOf style, ColorOf color, QWidget* parent = nullptr);

    QString text() const { return _text; }
    void setText(const QString& text);
    StyledText* weight(int w);
    StyledText* italic();
    StyledText* maxLines(int lines);
    StyledText* align(Qt::Alignment a);

    QFont font() const;
    QColor color() const;
    // The lines as laid out on `width` pixels, the last cut when over maxLines.
    QStringList lines(double width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    static ColorOf onSurface();
    static ColorOf muted();
    static ColorOf primary();

protected:
    void paintEvent(QPaintEvent*) override;

private:
    double lineHeight() const;
    QString _text;
    StyleOf _style;
    ColorOf _color;
    std::optional<int> _weight;
    bool _italic = false;
    int _maxLines = 0;
    Qt::Alignment _align = Qt::AlignLeft;
    struct Cache {
        double width = -1;
        QString text;
        QFont font;
        int maxLines = 0;
        QStringList lines;
    };
    mutable Cache _cache;
};

// A small rounded label: text on a tinted fill.
class Chip : public QWidget {
    Q_OBJECT
public:
    Chip(const QString& text, StyledText::StyleOf style, StyledText::ColorOf foreground,
         StyledText::ColorOf background, double radius = 8, QWidget* parent = nullptr);
    QString text() const { return _label->text(); }
    StyledText* label() const { return _label; }
    QColor background() const;

protected:
    void paintEvent(QPaintEvent*) override;

private:
    StyledText* _label;
    StyledText::ColorOf _background;
    double _radius;
};

} // namespace lumo
