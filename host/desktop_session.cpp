/*
 * Classifies the session as Wayland from XDG_SESSION_TYPE, or from WAYLAND_DISPLAY when that
 * variable is empty; otherwise as X11 only when Qt runs its xcb platform.
 */
#include "desktop_session.h"

#include <QGuiApplication>

namespace lumo::host {

DesktopSession desktopSession()
{
    const QByteArray type = qgetenv("XDG_SESSION_TYPE").toLower();
    const bool waylandSession = type == "wayland" || (type.isEmpty() && qEnvironmentVariableIsSet("WAYLAND_DISPLAY"));
    if (waylandSession)
        return DesktopSession::wayland; // grabs on XWayland only see X programs
    if (QGuiApplication::platformName() == QLatin1String("xcb"))
        return DesktopSession::x11;
    return DesktopSession::other;
}

} // namespace lumo::host
