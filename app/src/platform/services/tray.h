#pragma once
// The system tray icon with its context menu.

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>

namespace lumo::platform {

struct TrayMenuItem {
    QString key;   // empty for a separator
    QString label;
};

class Tray : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~Tray() override = default;
    // `iconPath` is a file or Qt resource path. Fails when the platform has no tray.
    virtual QCoro::Task<> setIcon(QString iconPath) = 0;
    virtual QCoro::Task<> setToolTip(QString text) = 0;
    virtual QCoro::Task<> setMenu(QList<TrayMenuItem> items) = 0;
    virtual QCoro::Task<> popUpMenu() = 0;
    virtual QCoro::Task<> destroy() = 0;

Q_SIGNALS:
    void iconPressed();          // primary button
    void iconSecondaryPressed(); // secondary button
    void menuItemChosen(QString key);
};

} // namespace lumo::platform
