/*
 * Lays items out in rows by their size hints, starting a new row when the next item would pass the
 * right edge. setGeometry runs this pass and moves the items; heightForWidth runs the same pass
 * without moving anything to get the wrapped height.
 */
#include "toolkit/flow_layout.h"

#include <QWidget>

#include <algorithm>

namespace lumo {

FlowLayout::FlowLayout(QWidget* parent, int spacing) : QLayout(parent), _gap(spacing)
{
    setContentsMargins(0, 0, 0, 0);
}

FlowLayout::~FlowLayout()
{
    // takeAt returns each item to the caller, so it is deleted here; the loop stops when takeAt
    // returns null on the emptied list.
    while (QLayoutItem* item = takeAt(0))
        delete item;
}

void FlowLayout::addItem(QLayoutItem* item) { _items.push_back(item); }

QLayoutItem* FlowLayout::takeAt(int index)
{
    if (index < 0 || index >= _items.size())
        return nullptr;
    return _items.takeAt(index);
}

// Only the widest and tallest single item counts, because wrapping lets the layout shrink to one
// item per row.
QSize FlowLayout::minimumSize() const
{
    QSize s;
    for (auto* item : _items)
        s = s.expandedTo(item->minimumSize());
    const QMargins m = contentsMargins();
    return s + QSize(m.left() + m.right(), m.top() + m.bottom());
}

// A single unwrapped row with no margins: widths 40, 60 and 30 with gap 6 give 40 + 66 + 36 = 142.
QSize FlowLayout::sizeHint() const
{
    int w = 0, h = 0;
    for (auto* item : _items) {
        const QSize s = item->sizeHint();
        w += s.width() + (w ? _gap : 0);
        h = std::max(h, s.height());
    }
    return {w, h};
}

void FlowLayout::setGeometry(const QRect& rect)
{
    QLayout::setGeometry(rect);
    _place(rect, true);
}

int FlowLayout::_place(const QRect& rect, bool apply) const
{
    const QRect r = rect.marginsRemoved(contentsMargins());
    int x = r.x(), y = r.y(), lineHeight = 0;
    for (auto* item : _items) {
        const QSize s = item->sizeHint();
        // Wraps only items that are not first on their row, so an over-wide item still gets a row
        // of its own. right() is one less than the edge, hence the +1.
        if (x > r.x() && x + s.width() > r.right() + 1) {
            x = r.x();
            y += lineHeight + _gap;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(QRect(QPoint(x, y), s));
        x += s.width() + _gap;
        lineHeight = std::max(lineHeight, s.height());
    }
    // Height measured from rect's top, so it includes the top margin.
    return y + lineHeight - rect.y() + contentsMargins().bottom();
}

} // namespace lumo
