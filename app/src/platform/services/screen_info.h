#pragma once
// The screens of the machine and their geometry.

#include <QList>
#include <QRect>
#include <QString>

namespace lumo::platform {

struct ScreenDescription {
    QString name;
    QRect geometry;          // logical pixels
    QRect availableGeometry; // without panels and docks
    double devicePixelRatio = 1.0;
    bool primary = false;
};

class ScreenInfo {
public:
    virtual ~ScreenInfo() = default;
    virtual QList<ScreenDescription> screens() const = 0;
};

} // namespace lumo::platform
