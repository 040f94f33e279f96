#pragma once
// The desktop capture controller: the window manager, the tray, the two
// system-wide shortcuts and the clipboard and screen translation pipelines.
// Static only: one controller per process.

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

namespace lumo {

class Api;
struct CaptureResult;

namespace detail {
class LumoTray;
}

class DesktopCapture {
public:
    DesktopCapture() = delete;

    // How long init() waits for each platform step.
    struct Limits {
        std::chrono::milliseconds windowManager{std::chrono::seconds(4)};
        std::chrono::milliseconds unregister{std::chrono::seconds(2)};
        std::chrono::milliseconds registerShortcut{std::chrono::seconds(3)};
    };
    static Limits limits;

    static QCoro::Task<> init(Api& api);
    static QCoro::Task<> translateClipboard();
    static QCoro::Task<> translateScreen();
    // Shows and focuses the main window.
    static QCoro::Task<> showWindow();
    // Lets the window leave the top; it stays where it is.
    static void dismiss();
    // The status line of the shortcuts and the tray, with the last error.
    static QString diagnostics();
    // The client given to init(), or null before it.
    static Api* client();

    static std::optional<bool> clipHotkeyOk;
    static std::optional<bool> shotHotkeyOk;
    static std::optional<bool> hotkeysOk;
    static std::optional<bool> trayOk;
    static std::optional<QString> lastError;

    static bool _looksLikeWord(const QString& text);
    static detail::LumoTray& _tray();
    // Back to the state before init(): for tests, which run many in one process.
    static void _reset();

private:
    static QCoro::Task<bool> _tryRegister(QChar key, std::function<QCoro::Task<>()> handler);
    static QCoro::Task<> _translateAndShow(Api& api, QString text);
    static QCoro::Task<> _surface();

    static Api* _api;
    static std::unique_ptr<detail::LumoTray> _trayInstance;
};

} // namespace lumo
