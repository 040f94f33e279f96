#pragma once
// The tray controller, kept apart for the tests.

#include "platform/services/tray.h"

#include <QCoroTask>
#include <QList>
#include <QObject>

namespace lumo::detail {

class LumoTray : public QObject {
    Q_OBJECT
public:
    static constexpr auto iconPath = ":/assets/tray_icon.png";
    // The context menu in order; an empty key is a separator.
    static QList<platform::TrayMenuItem> menu();

    QCoro::Task<> setup();
    QCoro::Task<> _rebuildMenu();
    QCoro::Task<> _quit();
    void onTrayMenuItemClick(const QString& key);
    QCoro::Task<> onWindowClose();
};

} // namespace lumo::detail
