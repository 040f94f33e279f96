/*
 * Gives each service that cannot be offered a body that does nothing or fails. Registering a
 * shortcut, capturing an area and listening throw std::runtime_error with a message. Unregistering
 * and cancelling finish at once, and initialize reports false.
 */
#include "unavailable_services.h"

#include <stdexcept>

namespace lumo::host {

QCoro::Task<> UnavailableGlobalShortcuts::registerShortcut(platform::GlobalShortcut,
                                                           std::function<void()>)
{
    // The co_return after the throw makes the function a coroutine, so the exception is held by
    // the task and comes out where the caller awaits it, not from the call itself.
    throw std::runtime_error("phiên màn hình này không phải X11 hay Wayland: không có phím tắt toàn hệ thống");
    co_return;
}

QCoro::Task<> UnavailableGlobalShortcuts::unregisterAll() { co_return; }

QCoro::Task<std::optional<QByteArray>> UnavailableAreaCapture::captureArea(QString)
{
    throw std::runtime_error("phiên màn hình này không phải X11 hay Wayland: không chụp được màn hình");
    co_return std::nullopt;
}

QCoro::Task<bool> UnavailableSpeechRecognizer::initialize() { co_return false; }

QCoro::Task<> UnavailableSpeechRecognizer::listen(QString, std::chrono::milliseconds,
                                                  std::chrono::milliseconds)
{
    throw std::runtime_error("speech recognition is not supported by this build");
    co_return;
}

QCoro::Task<> UnavailableSpeechRecognizer::cancel() { co_return; }

} // namespace lumo::host
