/*
 * Builds a pill-shaped row of checkable Segment buttons in an exclusive QButtonGroup, where each
 * segment's group id equals its index. A user click on a different segment updates _current and
 * emits changed, while setCurrentIndex checks a segment without emitting. Segments paint their own
 * fill, label, optional icon and focus ring; the switch itself paints only the outer outline.
 */
#include "toolkit/segmented_switch.h"

#include "theme.h"
#include "toolkit/icons.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>

#include <optional>

namespace lumo {

namespace {

constexpr int segmentHeight = 40;

class Segment : public QAbstractButton {
public:
    Segment(const QString& text, QWidget* parent) : QAbstractButton(parent)
    {
        setText(text);
        setCheckable(true);
        setCursor(Qt::PointingHandCursor);
        // TabFocus means only the keyboard gives focus, so a mouse click never draws the focus
        // ring.
        setFocusPolicy(Qt::TabFocus);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }
    QSize sizeHint() const override
    {
        const QFont f = LmThemeX::of(this).text.labelLarge.font;
        // Example: 60 px of text with an icon gives 60 + 48 + 18 + 8 = 134 px wide, and the height
        // is always 40.
        return {QFontMetrics(f).horizontalAdvance(text()) + 48 + (icon ? iconSize + iconGap : 0), segmentHeight};
    }

    std::optional<IconKind> icon;
    static constexpr int iconSize = 18;
    static constexpr int iconGap = 8;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const Theme& t = LmThemeX::of(this);
        QColor fg = isChecked() ? t.scheme.onSecondaryContainer : t.scheme.onSurface;
        if (isChecked()) {
            QPainterPath path;
            // The 3 px inset and a radius of (40 - 6) / 2 = 17 make the fill a full pill inside
            // the outline.
            path.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), (segmentHeight - 6) / 2.0,
                                (segmentHeight - 6) / 2.0);
            p.fillPath(path, t.scheme.secondaryContainer);
        } else if (underMouse() && isEnabled()) {
            QColor hover = t.scheme.onSurface;
            hover.setAlphaF(0.06);
            QPainterPath path;
            path.addRoundedRect(QRectF(rect()).adjusted(3, 3, -3, -3), (segmentHeight - 6) / 2.0,
                                (segmentHeight - 6) / 2.0);
            p.fillPath(path, hover);
        }
        if (!isEnabled())
            fg.setAlphaF(0.38);
        p.setPen(fg);
        p.setFont(t.text.labelLarge.font);
        if (icon) {
            // Icon and label centred together.
            const int textWidth = QFontMetrics(t.text.labelLarge.font).horizontalAdvance(text());
            // Example: width 200 with text 60 gives left = (200 - 18 - 8 - 60) / 2 = 57, so the
            // text starts at 83.
            const int left = (width() - iconSize - iconGap - textWidth) / 2;
            paintIcon(p, *icon, QRectF(left, (height() - iconSize) / 2.0, iconSize, iconSize), fg);
            p.setPen(fg);
            p.drawText(QRect(left + iconSize + iconGap, 0, textWidth + 1, height()), Qt::AlignVCenter | Qt::AlignLeft,
                       text());
        } else {
            p.drawText(rect(), Qt::AlignCenter, text());
        }
        if (hasFocus()) {
            QPen focusPen(t.scheme.primary, 2);
            p.setPen(focusPen);
            p.setBrush(Qt::NoBrush);
            p.drawRoundedRect(QRectF(rect()).adjusted(2, 2, -2, -2), (segmentHeight - 4) / 2.0,
                              (segmentHeight - 4) / 2.0);
        }
    }
    void enterEvent(QEnterEvent* e) override
    {
        update();
        QAbstractButton::enterEvent(e);
    }
    void leaveEvent(QEvent* e) override
    {
        update();
        QAbstractButton::leaveEvent(e);
    }
};

} // namespace

SegmentedSwitch::SegmentedSwitch(const QStringList& labels, QWidget* parent)
    : QWidget(parent), _group(new QButtonGroup(this))
{
    setObjectName(QStringLiteral("SegmentedSwitch"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    _group->setExclusive(true);
    for (int i = 0; i < labels.size(); ++i) {
        auto* s = new Segment(labels[i], this);
        _group->addButton(s, i);
        row->addWidget(s);
    }
    if (auto* first = _group->button(0))
        first->setChecked(true);
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) {
        // Clicking the segment that is already current emits nothing.
        if (id == _current)
            return;
        _current = id;
        update();
        Q_EMIT changed(id);
    });
    setFixedHeight(segmentHeight);
}

void SegmentedSwitch::setCurrentIndex(int index)
{
    // An out-of-range index yields no button, so nothing changes; changed is never emitted from
    // here.
    if (auto* b = _group->button(index)) {
        b->setChecked(true);
        _current = index;
        update();
    }
}

void SegmentedSwitch::setIcon(int index, IconKind kind)
{
    // The static_cast holds because every button in the group was added as a Segment.
    if (auto* s = static_cast<Segment*>(_group->button(index))) {
        s->icon = kind;
        // updateGeometry is needed because an icon widens the segment's size hint.
        s->updateGeometry();
        s->update();
    }
}

QAbstractButton* SegmentedSwitch::segment(int index) const { return _group->button(index); }

int SegmentedSwitch::count() const { return int(_group->buttons().size()); }

QSize SegmentedSwitch::sizeHint() const { return {QWidget::sizeHint().width(), segmentHeight}; }

void SegmentedSwitch::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = LmThemeX::of(this);
    QColor border = t.scheme.outline;
    if (!isEnabled())
        border.setAlphaF(0.38);
    p.setPen(QPen(border, 1));
    p.setBrush(Qt::NoBrush);
    // The half-pixel inset centres the 1 px pen on pixel rows so the outline stays sharp; a radius
    // of 20 makes both ends semicircles.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), segmentHeight / 2.0, segmentHeight / 2.0);
}

} // namespace lumo
