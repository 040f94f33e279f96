/*
 * Builds exclusive sets of checkable destination buttons for a horizontal bar or a vertical rail,
 * and paints each button in its own shape. NavigationDestinations owns the button group. build
 * gives each button its list index as its id and selects index 0. A user click emits selected(id).
 * Bar and rail each arrange the buttons in their own layout and fill their background with the
 * surface colour.
 */
#include "toolkit/navigation.h"

#include "theme.h"

#include <QBoxLayout>
#include <QButtonGroup>
#include <QPainter>
#include <QPainterPath>

namespace lumo {

namespace {

QColor indicatorColor(const Theme& t)
{
    QColor c = t.scheme.primary;
    // The selected destination's pill is the primary colour at 16% opacity.
    c.setAlphaF(0.16);
    return c;
}

} // namespace

NavDestinationButton::NavDestinationButton(const NavDestination& d, Shape shape, QWidget* parent)
    : QAbstractButton(parent), _icon(d.icon), _shape(shape)
{
    setText(d.label);
    setAccessibleName(d.label);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // Bar buttons expand both ways so they share the row equally. Rail buttons keep their height
    // fixed.
    if (shape == Shape::bar)
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    else
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

QSize NavDestinationButton::sizeHint() const
{
    const QFontMetrics fm(LmThemeX::of(this).text.labelSmall.font);
    switch (_shape) {
    // A bar button is at least 48 wide, or its label plus 8. Narrow rail: a 36 block plus one text
    // line plus 10.
    case Shape::bar: return {std::max(48, fm.horizontalAdvance(text()) + 8), NavigationBar::barHeight};
    case Shape::narrowRail: return {NavigationRail::narrowWidth, 36 + fm.height() + 10};
    // paintEvent leaves 84 px around the extended label (inset 12 plus 52 before it, 8 plus inset
    // 12 after), so at this width the label fits unelided.
    case Shape::extendedRail: return {fm.horizontalAdvance(text()) + 88, 48};
    }
    return {};
}

QSize NavDestinationButton::minimumSizeHint() const
{
    // Bar buttons may shrink to 32 wide, and the label is then elided. Rail buttons keep their
    // preferred width.
    if (_shape == Shape::bar)
        return {32, NavigationBar::barHeight};
    return {sizeHint().width(), _shape == Shape::narrowRail ? 44 : 40};
}

void NavDestinationButton::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const Theme& t = LmThemeX::of(this);
    const bool on = isChecked();
    const QColor iconColor = on ? t.scheme.onSurface : t.scheme.onSurfaceVariant;
    // The label turns primary when selected on a rail, but onSurface when selected on the bar.
    const QColor labelColor = (on && _shape != Shape::bar) ? t.scheme.primary
                              : on                         ? t.scheme.onSurface
                                                           : t.scheme.onSurfaceVariant;
    QFont font = t.text.labelSmall.font;
    if (on)
        font.setWeight(QFont::DemiBold);
    const QFontMetrics fm(font);
    QColor hover = t.scheme.onSurface;
    hover.setAlphaF(0.06);

    if (_shape == Shape::extendedRail) {
        // The extended pill is inset 12 at the sides and 4 at top and bottom, with its corner
        // radius at half its height so the ends are fully round.
        const QRectF pill = QRectF(rect()).adjusted(12, 4, -12, -4);
        QPainterPath path;
        path.addRoundedRect(pill, pill.height() / 2, pill.height() / 2);
        if (on)
            p.fillPath(path, indicatorColor(t));
        else if (underMouse())
            p.fillPath(path, hover);
        paintIcon(p, _icon, QRectF(pill.left() + 16, pill.center().y() - 12, 24, 24), iconColor);
        p.setPen(labelColor);
        p.setFont(font);
        const QRectF textBox(pill.left() + 52, pill.top(), pill.width() - 60, pill.height());
        p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
                   fm.elidedText(text(), Qt::ElideRight, int(textBox.width())));
        return;
    }

    // Bar indicator: 56 wide, or narrower to leave 3 px each side on a narrow button. A 40-wide
    // button gets a 34-wide pill.
    const double indicatorW = _shape == Shape::bar ? std::min(56.0, width() - 6.0) : 56.0;
    const double labelH = fm.height();
    // The pill (32), a 4 gap and one line of label are centred as a block.
    const double blockH = 32 + 4 + labelH;
    const double top = (height() - blockH) / 2;
    const QRectF pill(width() / 2.0 - indicatorW / 2, top, indicatorW, 32);
    QPainterPath path;
    path.addRoundedRect(pill, 16, 16);
    if (on)
        p.fillPath(path, indicatorColor(t));
    else if (underMouse())
        p.fillPath(path, hover);
    paintIcon(p, _icon, QRectF(pill.center().x() - 12, pill.center().y() - 12, 24, 24), iconColor);
    p.setPen(labelColor);
    p.setFont(font);
    const QRectF textBox(2, pill.bottom() + 4, width() - 4, labelH);
    p.drawText(textBox, Qt::AlignHCenter | Qt::AlignTop,
               fm.elidedText(text(), Qt::ElideRight, int(textBox.width())));
}

void NavDestinationButton::enterEvent(QEnterEvent* e)
{
    // paintEvent reads underMouse() for the hover fill, so the button must repaint on entering and
    // leaving.
    update();
    QAbstractButton::enterEvent(e);
}

void NavDestinationButton::leaveEvent(QEvent* e)
{
    update();
    QAbstractButton::leaveEvent(e);
}

NavigationDestinations::NavigationDestinations(QWidget* parent)
    : QWidget(parent), _group(new QButtonGroup(this))
{
    _group->setExclusive(true);
    // idClicked fires only on clicks, not on setChecked, so setCurrentIndex does not emit
    // selected.
    connect(_group, &QButtonGroup::idClicked, this, [this](int id) { Q_EMIT selected(id); });
}

void NavigationDestinations::build(const QList<NavDestination>& destinations,
                                   NavDestinationButton::Shape shape, QBoxLayout* into)
{
    // Button ids are the positions in `destinations`, which is what selected() and setCurrentIndex
    // use.
    for (int i = 0; i < destinations.size(); ++i) {
        auto* b = new NavDestinationButton(destinations[i], shape, this);
        _group->addButton(b, i);
        into->addWidget(b);
    }
    // With an empty list, button(0) is null and nothing is selected.
    setCurrentIndex(0);
}

void NavigationDestinations::setCurrentIndex(int index)
{
    // Indexes with no button are ignored and _current keeps its old value.
    if (auto* b = _group->button(index)) {
        _current = index;
        b->setChecked(true);
    }
}

NavDestinationButton* NavigationDestinations::destination(int index) const
{
    // The cast holds because build adds only NavDestinationButton objects to the group.
    return static_cast<NavDestinationButton*>(_group->button(index));
}

int NavigationDestinations::count() const { return int(_group->buttons().size()); }

NavigationBar::NavigationBar(const QList<NavDestination>& destinations, QWidget* parent)
    : NavigationDestinations(parent)
{
    setObjectName(QStringLiteral("NavigationBar"));
    setFixedHeight(barHeight);
    auto* row = new QHBoxLayout(this);
    // No spacing and only 4 px side margins, so the expanding buttons fill the bar.
    row->setContentsMargins(4, 0, 4, 0);
    row->setSpacing(0);
    build(destinations, NavDestinationButton::Shape::bar, row);
}

void NavigationBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), LmThemeX::of(this).scheme.surface);
}

NavigationRail::NavigationRail(const QList<NavDestination>& destinations, bool extended,
                               QWidget* leading, QWidget* parent)
    : NavigationDestinations(parent), _extended(extended), _leading(leading)
{
    setObjectName(QStringLiteral("NavigationRail"));
    setProperty("extended", extended);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 8);
    column->setSpacing(extended ? 2 : 4);
    if (leading) {
        // The rail takes over the leading widget and puts it above the destinations.
        leading->setParent(this);
        column->addWidget(leading, 0, extended ? Qt::AlignLeft : Qt::AlignHCenter);
    }
    build(destinations,
          extended ? NavDestinationButton::Shape::extendedRail : NavDestinationButton::Shape::narrowRail,
          column);
    // The stretch after the buttons keeps them packed at the top.
    column->addStretch(1);
    // An extended rail has only a minimum width, so it can grow. A narrow rail is pinned to
    // narrowWidth.
    if (extended)
        setMinimumWidth(extendedMinWidth);
    else
        setFixedWidth(narrowWidth);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Expanding);
}

void NavigationRail::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), LmThemeX::of(this).scheme.surface);
}

} // namespace lumo
