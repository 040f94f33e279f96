#pragma once
// A row of mutually exclusive segments, one always selected.

#include <QStringList>
#include <QWidget>

class QAbstractButton;
class QButtonGroup;

namespace lumo {

enum class IconKind;

class SegmentedSwitch : public QWidget {
    Q_OBJECT
public:
    explicit SegmentedSwitch(const QStringList& labels, QWidget* parent = nullptr);
    int currentIndex() const { return _current; }
    // Programmatic selection does not emit changed().
    void setCurrentIndex(int index);
    // Draws `kind` in front of the segment's label.
    void setIcon(int index, IconKind kind);
    QAbstractButton* segment(int index) const;
    int count() const;
    QSize sizeHint() const override;

Q_SIGNALS:
    // The user chose another segment.
    void changed(int index);

protected:
    void paintEvent(QPaintEvent*) override;

private:
    QButtonGroup* _group;
    int _current = 0;
};

} // namespace lumo
