#pragma once
// In-memory desktop services for the capture controller and tray tests.

#include "platform/services/area_capture.h"
#include "platform/services/clipboard.h"
#include "platform/services/global_shortcuts.h"
#include "platform/services/tray.h"
#include "platform/services/window_manager.h"
#include "toolkit/completion.h"

#include <QFileDevice>
#include <QMap>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace lumo::test {

class FakeWindowManager : public platform::WindowManager {
    Q_OBJECT
public:
    bool visible = true;
    bool onTop = false;
    bool preventClose = false;
    bool destroyed = false;
    int focusCount = 0;
    bool hangInit = false;   // ensureInitialized() never answers
    QString initError;       // ensureInitialized() fails with this
    QStringList calls;       // in order: "show", "hide", "focus", "top:1", …

    QCoro::Task<> ensureInitialized() override;
    QCoro::Task<> show() override;
    QCoro::Task<> hide() override;
    QCoro::Task<> focus() override;
    QCoro::Task<bool> isVisible() override;
    QCoro::Task<> setAlwaysOnTop(bool top) override;
    QCoro::Task<> setPreventClose(bool prevent) override;
    QCoro::Task<bool> isPreventClose() override;
    QCoro::Task<> destroy() override;

    // The user presses the window's close button.
    void pressClose();

private:
    Completion<bool> _never;
};

class FakeTray : public platform::Tray {
    Q_OBJECT
public:
    QString icon, toolTip;
    QList<platform::TrayMenuItem> items;
    int popUps = 0;
    bool destroyed = false;
    QString failAt; // "icon", "toolTip" or "menu": that call fails

    QCoro::Task<> setIcon(QString iconPath) override;
    QCoro::Task<> setToolTip(QString text) override;
    QCoro::Task<> setMenu(QList<platform::TrayMenuItem> menu) override;
    QCoro::Task<> popUpMenu() override;
    QCoro::Task<> destroy() override;

    void press() { Q_EMIT iconPressed(); }
    void pressSecondary() { Q_EMIT iconSecondaryPressed(); }
    void choose(const QString& key) { Q_EMIT menuItemChosen(key); }
};

class FakeGlobalShortcuts : public platform::GlobalShortcuts {
public:
    QMap<QChar, platform::GlobalShortcut> shortcuts;
    QMap<QChar, std::function<void()>> handlers;
    QMap<QChar, QString> refuse; // key → error message
    QList<QChar> hang;           // keys whose registration never answers
    int unregisterCalls = 0;
    bool hangUnregister = false;

    QCoro::Task<> registerShortcut(platform::GlobalShortcut shortcut, std::function<void()> onKeyDown) override;
    QCoro::Task<> unregisterAll() override;
    void press(QChar key) { handlers.value(key)(); }

private:
    Completion<bool> _never;
};

class FakeAreaCapture : public platform::AreaCapture {
public:
    // What the next capture gives: bytes, nothing (cancelled) or an error.
    std::optional<QByteArray> image;
    QString error;
    QStringList paths;
    bool fileExistedDuringCapture = false;
    // Of the file at the capture's path when the capture began; none when there was none.
    std::optional<QFileDevice::Permissions> permissionsBeforeCapture;

    QCoro::Task<std::optional<QByteArray>> captureArea(QString path) override;
};

class FakeClipboard : public platform::Clipboard {
public:
    std::optional<QString> value;
    QCoro::Task<std::optional<QString>> text() override { co_return value; }
    QCoro::Task<> setText(QString text) override
    {
        value = text;
        co_return;
    }
};

struct FakeDesktop {
    std::shared_ptr<FakeWindowManager> wm = std::make_shared<FakeWindowManager>();
    std::shared_ptr<FakeTray> tray = std::make_shared<FakeTray>();
    std::shared_ptr<FakeGlobalShortcuts> shortcuts = std::make_shared<FakeGlobalShortcuts>();
    std::shared_ptr<FakeAreaCapture> capture = std::make_shared<FakeAreaCapture>();
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();

    // Registers all five with the platform registry, replacing earlier ones.
    void provide();
};

} // namespace lumo::test
