#pragma once
// The navigation bar (bottom of narrow windows) and the navigation rail (left
// side of wider ones). Both show the same destinations and report a choice
// through selected(); the owner sets the current index.

#include "toolkit/icons.h"

#include <QAbstractButton>
#include <QList>
#include <QString>
#include <QWidget>

class QButtonGroup;
class QBoxLayout;

namespace lumo {

struct NavDestination {
    IconKind icon;
    QString label;
};

// One destination: its icon with the selection indicator, and its label.
class NavDestinationButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Shape { bar, narrowRail, extendedRail };
    NavDestinationButton(const NavDestination& d, Shape shape, QWidget* parent = nullptr);
    IconKind icon() const { return _icon; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent*) override;
    void enterEvent(QEnterEvent*) override;
    void leaveEvent(QEvent*) override;

private:
    IconKind _icon;
    Shape _shape;
};

class NavigationDestinations : public QWidget {
    Q_OBJECT
public:
    int currentIndex() const { return _current; }
    void setCurrentIndex(int index);
    NavDestinationButton* destination(int index) const;
    int count() const;

Q_SIGNALS:
    void selected(int index);

protected:
    NavigationDestinations(QWidget* parent);
    void build(const QList<NavDestination>& destinations, NavDestinationButton::Shape shape,
               QBoxLayout* into);
    QButtonGroup* _group;
    int _current = 0;
};

class NavigationBar : public NavigationDestinations {
    Q_OBJECT
public:
    static constexpr int barHeight = 66;
    explicit NavigationBar(const QList<NavDestination>& destinations, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent*) override;
};

class NavigationRail : public NavigationDestinations {
    Q_OBJECT
public:
    static constexpr int narrowWidth = 80;
    static constexpr int extendedMinWidth = 200;
    // `leading` stands above the destinations (the logo).
    NavigationRail(const QList<NavDestination>& destinations, bool extended, QWidget* leading,
                   QWidget* parent = nullptr);
    bool isExtended() const { return _extended; }
    QWidget* leading() const { return _leading; }

protected:
    void paintEvent(QPaintEvent*) override;

private:
    bool _extended;
    QWidget* _leading;
};

} // namespace lumo
