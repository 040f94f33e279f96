#pragma once
// Registration of the host's platform services.

#include "platform/services/registry.h"

class QWidget;

namespace lumo::host {

// The fifteen services in their fixed order, then the clipboard and the
// accessibility settings. `window` is the main window the window manager,
// file chooser and tray act on.
void RegisterGeneratedPlugins(platform::Registry& registry, QWidget* window);

} // namespace lumo::host
