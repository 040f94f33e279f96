/*
 * The layout owns the items added to it and deletes them when it is destroyed. heightForWidth and
 * setGeometry share one placement pass, so the height a parent asks for always matches the layout
 * that is applied.
 */
#pragma once
// Lays its items out left to right and wraps them onto further lines.

#include <QLayout>
#include <QList>

namespace lumo {

class FlowLayout : public QLayout {
public:
    explicit FlowLayout(QWidget* parent = nullptr, int spacing = 6);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override { return int(_items.size()); }
    // QList::value gives null for an index out of range.
    QLayoutItem* itemAt(int index) const override { return _items.value(index); }
    QLayoutItem* takeAt(int index) override;
    Qt::Orientations expandingDirections() const override { return {}; }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return _place(QRect(0, 0, width, 0), false); }
    QSize minimumSize() const override;
    QSize sizeHint() const override;
    void setGeometry(const QRect& rect) override;

private:
    int _place(const QRect& rect, bool apply) const;
    QList<QLayoutItem*> _items;
    int _gap;
};

} // namespace lumo
