#pragma once
// Services this host cannot offer here: system-wide shortcuts and screen-area
// capture on a session that is neither X11 nor Wayland (offscreen, a bare
// console), and speech recognition, which it does not have yet. Each one is
// registered so the library finds it, and every call fails with a message
// that says so; the library records and shows that message.

#include "platform/services/area_capture.h"
#include "platform/services/global_shortcuts.h"
#include "platform/services/speech_recognizer.h"

namespace lumo::host {

class UnavailableGlobalShortcuts : public platform::GlobalShortcuts {
public:
    QCoro::Task<> registerShortcut(platform::GlobalShortcut shortcut,
                                   std::function<void()> onKeyDown) override;
    // Nothing was ever registered, so there is nothing to remove.
    QCoro::Task<> unregisterAll() override;
};

class UnavailableAreaCapture : public platform::AreaCapture {
public:
    QCoro::Task<std::optional<QByteArray>> captureArea(QString path) override;
};

class UnavailableSpeechRecognizer : public platform::SpeechRecognizer {
    Q_OBJECT
public:
    using platform::SpeechRecognizer::SpeechRecognizer;
    QCoro::Task<bool> initialize() override; // false: not available
    QCoro::Task<> listen(QString language, std::chrono::milliseconds pauseFor,
                         std::chrono::milliseconds listenFor) override;
    QCoro::Task<> cancel() override;
};

} // namespace lumo::host
