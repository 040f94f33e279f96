/*
 * Declares the Qt-backed implementations of the platform service interfaces: preference reading, a
 * file dialog, the tray icon, URL opening, the main window, screen listing and the clipboard. Each
 * class overrides one interface from platform/services, and most methods answer through QCoro
 * tasks that callers co_await; canOpen and screens answer at once. The file picker and window
 * manager hold the window through QPointer, so a window deleted elsewhere reads as null instead of
 * leaving a dangling pointer.
 */
#pragma once
// Platform services that Qt provides directly.

#include "media_backend.h"
#include "platform/services/clipboard.h"
#include "platform/services/file_picker.h"
#include "platform/services/preference_store.h"
#include "platform/services/screen_info.h"
#include "platform/services/tray.h"
#include "platform/services/url_opener.h"
#include "platform/services/window_manager.h"

#include <QPointer>
#include <QWidget>

class QSystemTrayIcon;
class QMenu;

namespace lumo::host {

// Read-only use: the application only moves a legacy token out of it.
class SettingsPreferences : public platform::PreferenceStore {
public:
    QCoro::Task<std::optional<QString>> getString(QString key) override;
    QCoro::Task<> remove(QString key) override;
};

class DialogFilePicker : public platform::FilePicker {
public:
    explicit DialogFilePicker(QWidget* window) : _window(window) {}
    QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList filters) override;

private:
    // Guarded pointer: it turns null when the window is deleted, so the picker can outlive the
    // window it was given.
    QPointer<QWidget> _window;
};

class SystemTray : public platform::Tray {
    Q_OBJECT
public:
    explicit SystemTray(QObject* parent = nullptr);
    ~SystemTray() override;
    QCoro::Task<> setIcon(QString iconPath) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> setMenu(QList<platform::TrayMenuItem> items) override;
    QCoro::Task<> popUpMenu() override;
    QCoro::Task<> destroy() override;

private:
    QSystemTrayIcon& icon();
    QSystemTrayIcon* _icon = nullptr;
    QMenu* _menu = nullptr;
};

class DesktopUrlOpener : public platform::UrlOpener {
public:
    bool canOpen(const QUrl& url) const override;
    QCoro::Task<bool> open(QUrl url) override;
};

// The main window, with the close button held back on request.
class WidgetWindowManager : public platform::WindowManager {
    Q_OBJECT
public:
    explicit WidgetWindowManager(QWidget* window, QObject* parent = nullptr);
    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> setAlwaysOnTop(bool onTop) override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    QCoro::Task<bool> isPreventClose() override;
    QCoro::Task<> destroy() override;

protected:
    // Overridden from QObject to see a watched object's events before that object does; returning
    // true from it swallows the event.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget& window();
    // Also a QPointer, so a deleted window shows as null rather than dangling.
    QPointer<QWidget> _window;
    bool _preventClose = false;
    bool _ending = false; // the session or the program is ending
};

class QtScreenInfo : public platform::ScreenInfo {
public:
    QList<platform::ScreenDescription> screens() const override;
};

class QtClipboard : public platform::Clipboard {
public:
    QCoro::Task<std::optional<QString>> text() override;
    QCoro::Task<> setText(QString text) override;
};

} // namespace lumo::host
