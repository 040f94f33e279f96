// lumo-stand-in-portal: answers as org.freedesktop.portal.Desktop on the
// session bus: Settings with a fixed appearance, so that Lumo under Xvfb
// (screenshots, end-to-end runs) sees a dark or light desktop; GlobalShortcuts
// and Screenshot as a desktop would answer them; and, with --tray-host, a
// StatusNotifierWatcher so that the tray icon has a host.
//
//   lumo-stand-in-portal --color-scheme dark|light [--no-animations] [--text-scale F]
//                        [--no-global-shortcuts] [--tray-host]
//
// Tests steer it through org.lumo.StandIn on the same object:
//   SetScreenshot(mode, file)  mode: success | cancelled | failed | no-uri | silent;
//                              on success a copy of `file` is handed back
//   SetTrigger(id, trigger)    the keys it binds for that shortcut id instead
//                              of the preferred ones
//   Activate(id)               emits Activated for the last session
//   Calls() -> as              the portal methods called so far
//
// Prints "ready" on stdout once it owns the name; runs until SIGTERM/SIGINT.

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusArgument>
#include <QDBusObjectPath>
#include <QDir>
#include <QFile>
#include <QTimer>
#include <QUrl>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusVariant>
#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

using SettingsMap = QMap<QString, QVariantMap>;
// Lets the namespace-to-settings map travel inside a QVariant so ReadAll can return it; main
// registers its D-Bus marshalling before the object is exported.
Q_DECLARE_METATYPE(SettingsMap)

namespace {

// Every request and session path below is built under objectPath, and main registers serviceName
// only after the object is exported.
const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The settings are handed in once by main and never change afterwards, so readers always see the
// appearance chosen on the command line.
class SettingsPortal : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)
public:
    SettingsPortal(QObject* root, SettingsMap values) : QDBusAbstractAdaptor(root), _values(std::move(values)) {}
    uint version() const { return 1; }

public Q_SLOTS:
    // Namespaces may end in ".*" to match a prefix; an empty list means all.
    SettingsMap ReadAll(const QStringList& namespaces)
    {
        // With namespaces ["org.gnome.*"], only org.gnome.desktop.interface passes; with an empty
        // list both namespaces are copied out.
        SettingsMap out;
        for (auto it = _values.cbegin(); it != _values.cend(); ++it)
            if (namespaces.isEmpty() || matches(namespaces, it.key()))
                out.insert(it.key(), it.value());
        return out;
    }

    // The value wrapped twice, as version 1 portals answer Read.
    QDBusVariant Read(const QString& ns, const QString& key, const QDBusMessage& message)
    {
        // value(ns) yields an empty map for an unknown namespace, so an unknown namespace and an
        // unknown key both end in NotFound.
        if (!_values.value(ns).contains(key)) {
            // Marking the reply delayed keeps Qt from also sending the empty return value as a
            // success, so the error below is the caller's only answer.
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
            return {};
        }
        // The inner variant holds the setting and the outer one is the method's return, so
        // color-scheme dark reaches the caller as a variant holding a variant holding uint32 1.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(_values.value(ns).value(key))));
    }

private:
    static bool matches(const QStringList& patterns, const QString& ns)
    {
        for (const QString& p : patterns) {
            if (p == ns)
                return true;
            // chopped(1) drops only the star and keeps the dot, so "org.gnome.*" matches
            // "org.gnome.desktop.interface" but neither "org.gnome" nor "org.gnomeish".
            if (p.endsWith(QLatin1String(".*")) && ns.startsWith(p.chopped(1)))
                return true;
        }
        return false;
    }
    SettingsMap _values;
};

// One entry of the shortcut array exchanged with GlobalShortcuts clients: the id, then its
// property dictionary, such as preferred_trigger and description.
struct Shortcut {
    QString id;
    QVariantMap properties;
};
using Shortcuts = QList<Shortcut>;

// Writes the structure as a string followed by a dictionary; operator>> below must read the same
// two fields in the same order.
QDBusArgument& operator<<(QDBusArgument& arg, const Shortcut& s)
{
    arg.beginStructure();
    arg << s.id << s.properties;
    arg.endStructure();
    return arg;
}

const QDBusArgument& operator>>(const QDBusArgument& arg, Shortcut& s)
{
    arg.beginStructure();
    arg >> s.id >> s.properties;
    arg.endStructure();
    return arg;
}

} // namespace

// Metatype declarations have to sit at global scope, so the anonymous namespace is closed around
// them; main registers both types before exporting.
Q_DECLARE_METATYPE(Shortcut)
Q_DECLARE_METATYPE(Shortcuts)

namespace {

// What the tests set and read back, shared by the interfaces below.
struct Script {
    // Mode for the next Screenshot call; it stays "success" until SetScreenshot changes it.
    QString screenshotMode = QStringLiteral("success");
    QString screenshotFile;
    // Per-id trigger overrides from SetTrigger; an id missing here falls back to the trigger the
    // client prefers.
    QMap<QString, QString> triggers;
    // Every portal call in arrival order; Calls returns it whole and nothing clears it.
    QStringList calls;
    // Empty until the first CreateSession; BindShortcuts checks against it and Activate emits on
    // it.
    QString lastSession;
};

// The caller's unique name loses its leading colon and has its dots replaced, so sender ":1.42"
// with handle_token "abc" gives .../request/1_42/abc; without a token the last part is "t".
QString requestPath(const QDBusMessage& msg, const QVariantMap& options)
{
    QString sender = msg.service().mid(1);
    sender.replace(u'.', u'_');
    const QString token = options.value(QStringLiteral("handle_token"), QStringLiteral("t")).toString();
    return objectPath + QStringLiteral("/request/") + sender + u'/' + token;
}

// The Response signal on the request object, sent after the method's reply.
void respond(const QString& path, uint code, const QVariantMap& results, int delayMs = 30)
{
    // The delay lets the method reply carrying this path reach the caller before Response, so the
    // caller can subscribe first; the lambda captures by value because it runs after this function
    // has returned.
    QTimer::singleShot(delayMs, qApp, [path, code, results] {
        QDBusMessage signal = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                                         QStringLiteral("Response"));
        // Response carries a uint code and a results dictionary; the Screenshot modes use 0 for
        // success, 1 for cancelled and 2 for failed.
        signal << code << results;
        QDBusConnection::sessionBus().send(signal);
    });
}

// Each call is logged to the shared Script and answered with a path at once and a delayed Response
// later; Activated is emitted only through StandInControl::Activate.
class ShortcutsPortal : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)
public:
    ShortcutsPortal(QObject* root, Script& script) : QDBusAbstractAdaptor(root), _script(script) {}
    uint version() const { return 1; }

public Q_SLOTS:
    QDBusObjectPath CreateSession(const QVariantMap& options, const QDBusMessage& msg)
    {
        _script.calls << QStringLiteral("CreateSession");
        const QString request = requestPath(msg, options);
        const QString session = objectPath + QStringLiteral("/session/") + msg.service().mid(1).replace(u'.', u'_')
                                + u'/' + options.value(QStringLiteral("session_handle_token")).toString();
        // Only the newest session is remembered, so after a second CreateSession the first one's
        // BindShortcuts logs "?" and Activate targets the new one.
        _script.lastSession = session;
        respond(request, 0, {{QStringLiteral("session_handle"), session}});
        return QDBusObjectPath(request);
    }

    QDBusObjectPath BindShortcuts(const QDBusObjectPath& session, const Shortcuts& shortcuts, const QString&,
                                  const QVariantMap& options, const QDBusMessage& msg)
    {
        QStringList ids;
        Shortcuts bound;
        for (const Shortcut& s : shortcuts) {
            // The log records what the client asked for, not what was bound, e.g. "toggle=CTRL+T"
            // even when SetTrigger overrode it or dropped it.
            ids << s.id + u'=' + s.properties.value(QStringLiteral("preferred_trigger")).toString();
            const QString trigger = _script.triggers.value(
                s.id, s.properties.value(QStringLiteral("preferred_trigger")).toString());
            // SetTrigger(id, "none") leaves the shortcut out of the results altogether.
            if (trigger == QLatin1String("none"))
                continue; // the desktop bound nothing for it
            bound << Shortcut{s.id,
                              {{QStringLiteral("description"), s.properties.value(QStringLiteral("description"))},
                               {QStringLiteral("trigger_description"), trigger}}};
        }
        // "ok" when the session matches the last one created, "?" otherwise; e.g. "BindShortcuts
        // ok toggle=CTRL+T,quit=CTRL+Q".
        _script.calls << QStringLiteral("BindShortcuts %1 %2").arg(session.path() == _script.lastSession ? "ok" : "?", ids.join(u','));
        const QString request = requestPath(msg, options);
        // The bound list goes out as an array of structures, which relies on the Shortcuts
        // registration done in main.
        respond(request, 0, {{QStringLiteral("shortcuts"), QVariant::fromValue(bound)}});
        return QDBusObjectPath(request);
    }

Q_SIGNALS:
    // Declaring the signal puts it on the exported interface; StandInControl::Activate emits it
    // with timestamp 0 and no options.
    void Activated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);
    void Deactivated(const QDBusObjectPath& session, const QString& id, qulonglong timestamp, const QVariantMap& options);

private:
    Script& _script;
};

// The outcome of each call is chosen by screenshotMode as it is at call time, so a test sets the
// mode before triggering the client.
class ScreenshotPortal : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Screenshot")
    Q_PROPERTY(uint version READ version)
public:
    ScreenshotPortal(QObject* root, Script& script) : QDBusAbstractAdaptor(root), _script(script) {}
    uint version() const { return 2; }

public Q_SLOTS:
    QDBusObjectPath Screenshot(const QString&, const QVariantMap& options, const QDBusMessage& msg)
    {
        _script.calls << QStringLiteral("Screenshot interactive=%1")
                              .arg(options.value(QStringLiteral("interactive")).toBool() ? "true" : "false");
        const QString request = requestPath(msg, options);
        const QString mode = _script.screenshotMode;
        if (mode == QLatin1String("success")) {
            // The file name carries this process's pid, so each call reuses one file; the old copy
            // is removed first because QFile::copy does not overwrite an existing target.
            const QString copy = QDir::temp().filePath(QStringLiteral("stand-in-screenshot-%1.png").arg(QCoreApplication::applicationPid()));
            QFile::remove(copy);
            QFile::copy(_script.screenshotFile, copy);
            respond(request, 0, {{QStringLiteral("uri"), QUrl::fromLocalFile(copy).toString()}});
        } else if (mode == QLatin1String("cancelled")) {
            respond(request, 1, {});
        } else if (mode == QLatin1String("failed")) {
            respond(request, 2, {});
        } else if (mode == QLatin1String("no-uri")) {
            // A success code with no uri in the results.
            respond(request, 0, {});
        } // silent: never answers
        // In silent mode and for any unknown mode no Response is ever sent; the caller only gets
        // this path.
        return QDBusObjectPath(request);
    }

private:
    Script& _script;
};

// The interface tests call on the same object: it writes the Script the portals read and reads
// back their call log.
class StandInControl : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.lumo.StandIn")
public:
    StandInControl(QObject* root, Script& script, ShortcutsPortal* shortcuts)
        : QDBusAbstractAdaptor(root), _script(script), _shortcuts(shortcuts) {}

public Q_SLOTS:
    void SetScreenshot(const QString& mode, const QString& file)
    {
        _script.screenshotMode = mode;
        _script.screenshotFile = file;
    }
    // An override takes effect on the next BindShortcuts and stays until replaced; shortcuts bound
    // earlier are not re-sent.
    void SetTrigger(const QString& id, const QString& trigger) { _script.triggers.insert(id, trigger); }
    void Activate(const QString& id)
    {
        // With --no-global-shortcuts there is no shortcuts adaptor and Activate does nothing.
        if (_shortcuts)
            Q_EMIT _shortcuts->Activated(QDBusObjectPath(_script.lastSession), id, 0, {});
    }
    QStringList Calls() const { return _script.calls; }

private:
    Script& _script;
    ShortcutsPortal* _shortcuts;
};

// A tray host's watcher: items register and the host is said to be there.
class TrayWatcher : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)
public:
    // Always true, so items register without any real tray being present.
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const { return _items; }

public Q_SLOTS:
    // Q_SCRIPTABLE together with ExportScriptableContents in main is what exposes these slots and
    // signals on the bus.
    Q_SCRIPTABLE void RegisterStatusNotifierItem(const QString& service, const QDBusMessage& msg)
    {
        // An item gives its bus name or only its path.
        const QString item = service.startsWith(u'/') ? msg.service() + service : service;
        // Repeated registrations are appended again, and nothing ever removes an item.
        _items << item;
        Q_EMIT StatusNotifierItemRegistered(item);
    }
    // Hosts may register, but the call is accepted and ignored.
    Q_SCRIPTABLE void RegisterStatusNotifierHost(const QString&) {}

Q_SIGNALS:
    Q_SCRIPTABLE void StatusNotifierItemRegistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierItemUnregistered(const QString& service);
    Q_SCRIPTABLE void StatusNotifierHostRegistered();

private:
    QStringList _items;
};

// A socket pair: the signal handler writes to end 1, and a QSocketNotifier watches end 0 from the
// event loop.
int signalPipe[2];

// Only write() is called here, since a signal handler may use only async-signal-safe calls; the
// quit itself happens later in the event loop.
void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

// Prints the reason and the usage line to stderr and returns 2, which main uses as the exit code
// for every startup failure.
int usage(const char* why)
{
    std::fprintf(stderr,
                 "lumo-stand-in-portal: %s\n"
                 "usage: lumo-stand-in-portal --color-scheme dark|light [--no-animations] [--text-scale F]\n",
                 why);
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    // Stays -1 until --color-scheme is given; the check after the loop turns that into an error.
    int scheme = -1;
    bool animations = true;
    double textScale = 1.0;
    bool globalShortcuts = true;
    bool trayHost = false;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        // A value-taking flag given last, with nothing after it, falls through to "unexpected
        // argument".
        if (a == QLatin1String("--color-scheme") && !args.isEmpty()) {
            const QString v = args.takeFirst();
            // The portal's values: 1 prefers dark, 2 prefers light.
            if (v == QLatin1String("dark"))
                scheme = 1;
            else if (v == QLatin1String("light"))
                scheme = 2;
            else
                return usage("--color-scheme takes dark or light");
        } else if (a == QLatin1String("--no-global-shortcuts")) {
            globalShortcuts = false;
        } else if (a == QLatin1String("--tray-host")) {
            trayHost = true;
        } else if (a == QLatin1String("--no-animations")) {
            animations = false;
        } else if (a == QLatin1String("--text-scale") && !args.isEmpty()) {
            bool ok = false;
            textScale = args.takeFirst().toDouble(&ok);
            // !(textScale > 0) also rejects NaN; accepted values lie in (0, 10].
            if (!ok || !(textScale > 0) || textScale > 10)
                return usage("--text-scale takes a number above 0");
        } else {
            return usage(qPrintable(QStringLiteral("unexpected argument %1").arg(a)));
        }
    }
    if (scheme < 0)
        return usage("--color-scheme is required");

    // Marshalling types must be registered before any call can use them, hence before the object
    // is exported.
    qDBusRegisterMetaType<SettingsMap>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return usage("no session bus");

    qDBusRegisterMetaType<Shortcut>();
    qDBusRegisterMetaType<Shortcuts>();
    QObject root;
    Script script;
    SettingsPortal portal(&root, {
        {QStringLiteral("org.freedesktop.appearance"), {{QStringLiteral("color-scheme"), QVariant::fromValue(uint(scheme))}}},
        {QStringLiteral("org.gnome.desktop.interface"),
         {{QStringLiteral("enable-animations"), animations}, {QStringLiteral("text-scaling-factor"), textScale}}},
    });
    // Without global shortcuts the GlobalShortcuts interface is simply absent from the object.
    ShortcutsPortal* shortcuts = globalShortcuts ? new ShortcutsPortal(&root, script) : nullptr;
    // Both adaptors are owned by root through their parent, so they are freed with it.
    new ScreenshotPortal(&root, script);
    new StandInControl(&root, script, shortcuts);
    // ExportAdaptors exports only the adaptors already attached to root, so all of them must exist
    // before this call.
    if (!bus.registerObject(objectPath, &root, QDBusConnection::ExportAdaptors))
        return usage("cannot export the portal object");
    // The watcher is exported as an object in its own right, not through an adaptor.
    TrayWatcher watcher;
    if (trayHost) {
        if (!bus.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                QDBusConnection::ExportScriptableContents | QDBusConnection::ExportAllProperties)
            || !bus.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")))
            return usage("cannot stand in as the tray host");
    }
    // Refuse to stand in beside a real portal: the caller would not know which answers.
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    // DontQueueService makes the request fail at once when the name is owned instead of waiting in
    // line for it.
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return usage("org.freedesktop.portal.Desktop already has an owner on this bus");

    // Ends cleanly on SIGTERM/SIGINT, from the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return usage("no signal pipe");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    // The handlers are installed only after the pipe exists, because onSignal writes to it.
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    // "ready" appears only after the name is owned, so a test waiting for it can call the portal
    // at once.
    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "stand_in_portal.moc"
