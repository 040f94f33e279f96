#pragma once
// Registration of the host's platform services.

#include "platform/services/registry.h"

#include <memory>

class QWidget;

namespace lumo::platform {
class AudioPlayerFactory;
class CredentialStore;
class SpeechRecognizer;
class TextToSpeechFactory;
} // namespace lumo::platform

namespace lumo::host {

// The services whose libraries are large. The program registers stand-ins
// that load them on first use (module_services.h); the services' tests link
// them directly. Which one heavyServices() gives is chosen at link time.
struct HeavyServices {
    std::shared_ptr<platform::AudioPlayerFactory> audio;
    std::shared_ptr<platform::CredentialStore> credentials;
    std::shared_ptr<platform::TextToSpeechFactory> speech;
    std::shared_ptr<platform::SpeechRecognizer> recognizer;
};
HeavyServices heavyServices();

// The fifteen services in their fixed order, then the clipboard and the
// accessibility settings. `window` is the main window the window manager,
// file chooser and tray act on.
void RegisterGeneratedPlugins(platform::Registry& registry, QWidget* window);

} // namespace lumo::host
