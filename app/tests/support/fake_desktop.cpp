#include "support/fake_desktop.h"

#include "platform/services/registry.h"

#include <QFile>
#include <QFileInfo>

#include <stdexcept>

namespace lumo::test {

namespace {
// Thrown inside a coroutine, the exception is stored in the task and rethrown where the task is
// awaited, not at the call.
[[noreturn]] void fail(const QString& message) { throw std::runtime_error(message.toStdString()); }
} // namespace

QCoro::Task<> FakeWindowManager::ensureInitialized()
{
    // _never is private and not completed anywhere in this file, so with hangInit set the task
    // stays suspended and the caller's await never resumes.
    if (hangInit)
        co_await _never;
    // An empty initError means initialisation succeeds.
    if (!initError.isEmpty())
        fail(initError);
}

QCoro::Task<> FakeWindowManager::show()
{
    calls << QStringLiteral("show");
    visible = true;
    co_return;
}

QCoro::Task<> FakeWindowManager::hide()
{
    calls << QStringLiteral("hide");
    visible = false;
    co_return;
}

QCoro::Task<> FakeWindowManager::focus()
{
    calls << QStringLiteral("focus");
    ++focusCount;
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isVisible() { co_return visible; }

QCoro::Task<> FakeWindowManager::setAlwaysOnTop(bool top)
{
    // Recorded as "top:1" or "top:0", so tests can check the order of calls as well as the final
    // onTop.
    calls << QStringLiteral("top:%1").arg(int(top));
    onTop = top;
    co_return;
}

QCoro::Task<> FakeWindowManager::setPreventClose(bool prevent)
{
    preventClose = prevent;
    co_return;
}

QCoro::Task<bool> FakeWindowManager::isPreventClose() { co_return preventClose; }

QCoro::Task<> FakeWindowManager::destroy()
{
    calls << QStringLiteral("destroy");
    destroyed = true;
    visible = false;
    co_return;
}

void FakeWindowManager::pressClose()
{
    // When closing is prevented, only the signal goes out and visible stays as it was; otherwise
    // the window hides without any signal.
    if (preventClose)
        Q_EMIT closeRequested();
    else
        visible = false;
}

QCoro::Task<> FakeTray::setIcon(QString iconPath)
{
    // The failure happens before the field is assigned, so a refused call leaves the earlier icon,
    // tooltip or menu in place.
    if (failAt == QStringLiteral("icon"))
        fail(QStringLiteral("no tray host"));
    icon = iconPath;
    co_return;
}

QCoro::Task<> FakeTray::setToolTip(QString text)
{
    if (failAt == QStringLiteral("toolTip"))
        fail(QStringLiteral("tooltip refused"));
    toolTip = text;
    co_return;
}

QCoro::Task<> FakeTray::setMenu(QList<platform::TrayMenuItem> menu)
{
    if (failAt == QStringLiteral("menu"))
        fail(QStringLiteral("menu refused"));
    items = menu;
    co_return;
}

QCoro::Task<> FakeTray::popUpMenu()
{
    ++popUps;
    co_return;
}

QCoro::Task<> FakeTray::destroy()
{
    destroyed = true;
    co_return;
}

QCoro::Task<> FakeGlobalShortcuts::registerShortcut(platform::GlobalShortcut shortcut,
                                                    std::function<void()> onKeyDown)
{
    // hang is checked before refuse, so a key listed in both hangs instead of failing.
    if (hang.contains(shortcut.key))
        co_await _never;
    if (refuse.contains(shortcut.key))
        fail(refuse.value(shortcut.key));
    // Inserting under the same key replaces an earlier registration and its handler, so press()
    // reaches only the latest one.
    shortcuts.insert(shortcut.key, shortcut);
    handlers.insert(shortcut.key, std::move(onKeyDown));
}

QCoro::Task<> FakeGlobalShortcuts::unregisterAll()
{
    // The counter goes up before the possible hang, so a call that never returns still counts, and
    // the maps keep their entries while it hangs.
    ++unregisterCalls;
    if (hangUnregister)
        co_await _never;
    shortcuts.clear();
    handlers.clear();
}

QCoro::Task<std::optional<QByteArray>> FakeAreaCapture::captureArea(QString path)
{
    paths << path;
    // Reset first so that a second capture on a new path does not report the permissions of the
    // previous capture's file.
    permissionsBeforeCapture.reset();
    if (QFileInfo::exists(path))
        permissionsBeforeCapture = QFileInfo(path).permissions();
    // The path and any earlier permissions are already recorded when the error is thrown, so a
    // failing capture can still be checked.
    if (!error.isEmpty())
        fail(error);
    if (image) {
        QFile f(path);
        if (f.open(QIODevice::WriteOnly))
            f.write(*image);
        f.close();
        // Checked right after writing, so the flag tells whether the file was on disk while the
        // capture was still running, before the caller could touch it.
        fileExistedDuringCapture = QFile::exists(path);
    }
    // A nullopt image stands for a cancelled capture: no file is written and the caller receives
    // nothing.
    co_return image;
}

void FakeDesktop::provide()
{
    auto& r = platform::registry();
    r.provide<platform::WindowManager>(wm, QStringLiteral("window management"));
    r.provide<platform::Tray>(tray, QStringLiteral("system tray icon and menu"));
    r.provide<platform::GlobalShortcuts>(shortcuts, QStringLiteral("global keyboard shortcuts"));
    r.provide<platform::AreaCapture>(capture, QStringLiteral("screen-area capture"));
    r.provide<platform::Clipboard>(clipboard, QStringLiteral("clipboard"));
}

} // namespace lumo::test
