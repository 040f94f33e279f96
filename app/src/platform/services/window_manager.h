#pragma once
// The main window as the window manager sees it.

#include <QCoroTask>
#include <QObject>

namespace lumo::platform {

class WindowManager : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    ~WindowManager() override = default;
    virtual QCoro::Task<> ensureInitialized() = 0;
    virtual QCoro::Task<> show() = 0;
    virtual QCoro::Task<> hide() = 0;
    virtual QCoro::Task<> focus() = 0;
    virtual QCoro::Task<bool> isVisible() = 0;
    virtual QCoro::Task<> setAlwaysOnTop(bool onTop) = 0;
    // While held back, the close button emits closeRequested() instead of closing.
    virtual QCoro::Task<> setPreventClose(bool prevent) = 0;
    virtual QCoro::Task<bool> isPreventClose() = 0;
    // Closes the window for good, even while close is held back.
    virtual QCoro::Task<> destroy() = 0;

Q_SIGNALS:
    void closeRequested();
};

} // namespace lumo::platform
