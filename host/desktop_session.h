#pragma once
// Which desktop the program runs on, decided once at start: it picks the
// shortcut and area-capture services.

namespace lumo::host {

enum class DesktopSession { x11, wayland, other };

// X11 when Qt talks to an X server of a session that is not Wayland's
// compatibility layer; Wayland when the session says so; otherwise neither.
DesktopSession desktopSession();

} // namespace lumo::host
