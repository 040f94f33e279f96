// The host's registration of its platform services: the fixed order, the
// idle ones included, what each name stands for, and that the library's own
// bindings then find everything they need.

#include "keychain_store.h"
#include "marked_credential_store.h"
#include "media_services.h"
#include "plugins.h"
#include "portal_accessibility.h"
#include "qt_services.h"
#include "unavailable_services.h"

#include "main.h"
#include "platform/services/accessibility.h"
#include "platform/services/area_capture.h"
#include "platform/services/audio_player.h"
#include "platform/services/clipboard.h"
#include "platform/services/credential_store.h"
#include "platform/services/file_picker.h"
#include "platform/services/global_shortcuts.h"
#include "platform/services/image_picker.h"
#include "platform/services/preference_store.h"
#include "platform/services/screen_info.h"
#include "platform/services/speech_recognizer.h"
#include "platform/services/text_to_speech.h"
#include "platform/services/tray.h"
#include "platform/services/url_opener.h"
#include "platform/services/window_manager.h"

#include <QTest>
#include <QWidget>

using namespace lumo;
using namespace Qt::StringLiterals;

// Each slot makes its own window and registers into a local registry or the cleared global one, so
// no slot depends on state left by another.
class PluginsTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void registersTheFifteenInTheirOrder()
    {
        platform::Registry registry;
        QWidget window;
        host::RegisterGeneratedPlugins(registry, &window);
        // The full expected order: fifteen table entries, the idle ones included, then clipboard
        // and accessibility. Comparing whole QStringLists fails on any missing, extra or reordered
        // name.
        const QStringList expected{
            u"audio playback"_s,
            u"file picking"_s,
            u"push-notification core"_s,
            u"push-notification messaging"_s,
            u"secure credential store"_s,
            u"text to speech"_s,
            u"Google sign-in"_s,
            u"global keyboard shortcuts"_s,
            u"screen-area capture"_s,
            u"screen and display information"_s,
            u"key-value preferences"_s,
            u"speech recognition"_s,
            u"system tray icon and menu"_s,
            u"opening web addresses"_s,
            u"window management"_s,
            // Settings sources outside the table come after it.
            u"clipboard"_s,
            u"accessibility settings"_s,
        };
        QCOMPARE(registry.registered(), expected);
    }

    void eachNameIsBackedByItsService()
    {
        platform::Registry registry;
        QWidget window;
        host::RegisterGeneratedPlugins(registry, &window);
        QVERIFY(std::dynamic_pointer_cast<host::MediaAudioPlayerFactory>(registry.get<platform::AudioPlayerFactory>()));
        QVERIFY(std::dynamic_pointer_cast<host::DialogFilePicker>(registry.get<platform::FilePicker>()));
        // The keyring, behind the marks that spare a start without a session from opening it.
        const auto marked = std::dynamic_pointer_cast<host::MarkedCredentialStore>(registry.get<platform::CredentialStore>());
        QVERIFY(marked);
        // marked->store() exposes the wrapped store, checked here to be the keychain itself.
        const auto keychain = std::dynamic_pointer_cast<host::KeychainStore>(marked->store());
        QVERIFY(keychain);
        QVERIFY(std::dynamic_pointer_cast<host::QtTextToSpeechFactory>(registry.get<platform::TextToSpeechFactory>()));
        // Shortcuts, area capture and recognition are checked only for presence; the shortcut and
        // capture classes change with the session the test runs in.
        QVERIFY(registry.get<platform::GlobalShortcuts>());
        QVERIFY(registry.get<platform::AreaCapture>());
        QVERIFY(std::dynamic_pointer_cast<host::QtScreenInfo>(registry.get<platform::ScreenInfo>()));
        QVERIFY(std::dynamic_pointer_cast<host::SettingsPreferences>(registry.get<platform::PreferenceStore>()));
        QVERIFY(registry.get<platform::SpeechRecognizer>());
        QVERIFY(std::dynamic_pointer_cast<host::SystemTray>(registry.get<platform::Tray>()));
        QVERIFY(std::dynamic_pointer_cast<host::DesktopUrlOpener>(registry.get<platform::UrlOpener>()));
        QVERIFY(std::dynamic_pointer_cast<host::WidgetWindowManager>(registry.get<platform::WindowManager>()));
        // QtClipboard is the class plugins.cpp registers for every session except Wayland, so this
        // check expects the test not to run under Wayland.
        QVERIFY(std::dynamic_pointer_cast<host::QtClipboard>(registry.get<platform::Clipboard>()));
        QVERIFY(std::dynamic_pointer_cast<PortalAccessibility>(registry.get<platform::Accessibility>()));
        // The host's store keeps its items under the application's own name.
        QCOMPARE(keychain->service(), u"lumo"_s);
    }

    void libraryBindingsFindTheHostServices()
    {
        // The global registry is cleared before and after, so state from other code or slots
        // neither leaks into this check nor out of it.
        platform::registry().clear();
        QWidget window;
        host::RegisterGeneratedPlugins(platform::registry(), &window);
        // registerBindings returns the bindings that failed; an empty list means every library
        // binding found what it needs, and otherwise the joined names are shown.
        const QStringList failed = registerBindings(libraryBindings());
        QVERIFY2(failed.isEmpty(), qPrintable(failed.join(u", "_s)));
        // The library adds its image picker over the host's file picker.
        QVERIFY(platform::registry().get<platform::ImagePicker>());
        platform::registry().clear();
    }
};

QTEST_MAIN(PluginsTest)
#include "plugins_test.moc"
