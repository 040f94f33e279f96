/*
 * Fills the registry with the host's platform services. The four large ones come from
 * heavyServices(), whose implementation is fixed at link time, and the rest are built here.
 * Shortcuts, area capture and clipboard are chosen by the desktop session, which is read once. The
 * order of the provide calls is the order in which the registry later lists the names.
 */
#include "plugins.h"

#include "area_selection.h"
#include "desktop_session.h"
#include "marked_credential_store.h"
#include "portal_desktop.h"
#include "portal_accessibility.h"
#include "qt_services.h"
#include "unavailable_services.h"
#include "x11_shortcuts.h"

#include "platform/services/accessibility.h"
#include "platform/services/audio_player.h"
#include "platform/services/credential_store.h"
#include "platform/services/speech_recognizer.h"
#include "platform/services/text_to_speech.h"

#include <QWidget>

namespace lumo::host {

namespace {

// X11 gets its own implementation and Wayland goes through the portal; any other session gets an
// unavailable service rather than none, so get<GlobalShortcuts>() still finds an object.
std::shared_ptr<platform::GlobalShortcuts> shortcutsFor(DesktopSession session)
{
    if (session == DesktopSession::x11)
        return std::make_shared<X11GlobalShortcuts>();
    if (session == DesktopSession::wayland)
        return std::make_shared<PortalGlobalShortcuts>();
    return std::make_shared<UnavailableGlobalShortcuts>();
}

// The same three-way choice as shortcutsFor: an overlay on X11, the portal on Wayland, and an
// unavailable service otherwise.
std::shared_ptr<platform::AreaCapture> areaCaptureFor(DesktopSession session)
{
    if (session == DesktopSession::x11)
        return std::make_shared<OverlayAreaCapture>();
    if (session == DesktopSession::wayland)
        return std::make_shared<PortalAreaCapture>();
    return std::make_shared<UnavailableAreaCapture>();
}

} // namespace

void RegisterGeneratedPlugins(platform::Registry& registry, QWidget* window)
{
    using namespace lumo::platform;
    // Runs first, before heavyServices() or any service object is created.
    preferFfmpegMedia();
    const DesktopSession session = desktopSession();
    // heavy is consumed by moves: each of its four pointers is handed to the registry once and is
    // empty afterwards.
    HeavyServices heavy = heavyServices();
    registry.provide<AudioPlayerFactory>(std::move(heavy.audio), QStringLiteral("audio playback"));
    registry.provide<FilePicker>(std::make_shared<DialogFilePicker>(window), QStringLiteral("file picking"));
    // provideIdle takes only a name, so these entries hold their place in the order with no object
    // passed for them.
    registry.provideIdle(QStringLiteral("push-notification core"));
    registry.provideIdle(QStringLiteral("push-notification messaging"));
    // The keyring store is registered only inside MarkedCredentialStore, with the default marks,
    // so callers reach it through that wrapper.
    registry.provide<CredentialStore>(
        std::make_shared<MarkedCredentialStore>(std::move(heavy.credentials), defaultCredentialMarks()),
        QStringLiteral("secure credential store"));
    registry.provide<TextToSpeechFactory>(std::move(heavy.speech), QStringLiteral("text to speech"));
    registry.provideIdle(QStringLiteral("Google sign-in"));
    // Shortcuts, area capture and clipboard all follow the single session value read above.
    registry.provide<GlobalShortcuts>(shortcutsFor(session), QStringLiteral("global keyboard shortcuts"));
    registry.provide<AreaCapture>(areaCaptureFor(session), QStringLiteral("screen-area capture"));
    registry.provide<ScreenInfo>(std::make_shared<QtScreenInfo>(), QStringLiteral("screen and display information"));
    registry.provide<PreferenceStore>(std::make_shared<SettingsPreferences>(), QStringLiteral("key-value preferences"));
    registry.provide<SpeechRecognizer>(std::move(heavy.recognizer), QStringLiteral("speech recognition"));
    registry.provide<Tray>(std::make_shared<SystemTray>(), QStringLiteral("system tray icon and menu"));
    registry.provide<UrlOpener>(std::make_shared<DesktopUrlOpener>(), QStringLiteral("opening web addresses"));
    registry.provide<WindowManager>(std::make_shared<WidgetWindowManager>(window), QStringLiteral("window management"));

    // Platform settings sources outside the plugin table.
    if (session == DesktopSession::wayland)
        registry.provide<Clipboard>(std::make_shared<ActiveWindowClipboard>(window), QStringLiteral("clipboard"));
    else
        registry.provide<Clipboard>(std::make_shared<QtClipboard>(), QStringLiteral("clipboard"));
    // Registered last, after the clipboard, which is the position the registration test expects.
    registry.provide<Accessibility>(std::make_shared<lumo::PortalAccessibility>(), QStringLiteral("accessibility settings"));
}

} // namespace lumo::host
