// lumo-stand-in-portal: answers org.freedesktop.portal.Settings on the session
// bus as org.freedesktop.portal.Desktop, with a fixed appearance, so that Lumo
// under Xvfb (screenshots, end-to-end runs) sees a dark or light desktop.
//
//   lumo-stand-in-portal --color-scheme dark|light [--no-animations] [--text-scale F]
//
// Prints "ready" on stdout once it owns the name; runs until SIGTERM/SIGINT.

#include <QCoreApplication>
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
Q_DECLARE_METATYPE(SettingsMap)

namespace {

const QString serviceName = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

class SettingsPortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
    Q_PROPERTY(uint version READ version)
public:
    explicit SettingsPortal(SettingsMap values) : _values(std::move(values)) {}
    uint version() const { return 1; }

public Q_SLOTS:
    // Namespaces may end in ".*" to match a prefix; an empty list means all.
    Q_SCRIPTABLE SettingsMap ReadAll(const QStringList& namespaces)
    {
        SettingsMap out;
        for (auto it = _values.cbegin(); it != _values.cend(); ++it)
            if (namespaces.isEmpty() || matches(namespaces, it.key()))
                out.insert(it.key(), it.value());
        return out;
    }

    // The value wrapped twice, as version 1 portals answer Read.
    Q_SCRIPTABLE QDBusVariant Read(const QString& ns, const QString& key, const QDBusMessage& message)
    {
        if (!_values.value(ns).contains(key)) {
            message.setDelayedReply(true);
            QDBusConnection::sessionBus().send(message.createErrorReply(
                QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("Requested setting not found")));
            return {};
        }
        return QDBusVariant(QVariant::fromValue(QDBusVariant(_values.value(ns).value(key))));
    }

private:
    static bool matches(const QStringList& patterns, const QString& ns)
    {
        for (const QString& p : patterns) {
            if (p == ns)
                return true;
            if (p.endsWith(QLatin1String(".*")) && ns.startsWith(p.chopped(1)))
                return true;
        }
        return false;
    }
    SettingsMap _values;
};

int signalPipe[2];

void onSignal(int)
{
    const char c = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &c, 1);
}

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
    int scheme = -1;
    bool animations = true;
    double textScale = 1.0;
    while (!args.isEmpty()) {
        const QString a = args.takeFirst();
        if (a == QLatin1String("--color-scheme") && !args.isEmpty()) {
            const QString v = args.takeFirst();
            // The portal's values: 1 prefers dark, 2 prefers light.
            if (v == QLatin1String("dark"))
                scheme = 1;
            else if (v == QLatin1String("light"))
                scheme = 2;
            else
                return usage("--color-scheme takes dark or light");
        } else if (a == QLatin1String("--no-animations")) {
            animations = false;
        } else if (a == QLatin1String("--text-scale") && !args.isEmpty()) {
            bool ok = false;
            textScale = args.takeFirst().toDouble(&ok);
            if (!ok || !(textScale > 0) || textScale > 10)
                return usage("--text-scale takes a number above 0");
        } else {
            return usage(qPrintable(QStringLiteral("unexpected argument %1").arg(a)));
        }
    }
    if (scheme < 0)
        return usage("--color-scheme is required");

    qDBusRegisterMetaType<SettingsMap>();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return usage("no session bus");

    SettingsPortal portal({
        {QStringLiteral("org.freedesktop.appearance"), {{QStringLiteral("color-scheme"), QVariant::fromValue(uint(scheme))}}},
        {QStringLiteral("org.gnome.desktop.interface"),
         {{QStringLiteral("enable-animations"), animations}, {QStringLiteral("text-scaling-factor"), textScale}}},
    });
    if (!bus.registerObject(objectPath, &portal, QDBusConnection::ExportScriptableSlots | QDBusConnection::ExportAllProperties))
        return usage("cannot export the settings object");
    // Refuse to stand in beside a real portal: the caller would not know which answers.
    const auto reply = bus.interface()->registerService(serviceName, QDBusConnectionInterface::DontQueueService,
                                                        QDBusConnectionInterface::DontAllowReplacement);
    if (!reply.isValid() || reply.value() != QDBusConnectionInterface::ServiceRegistered)
        return usage("org.freedesktop.portal.Desktop already has an owner on this bus");

    // Ends cleanly on SIGTERM/SIGINT, from the event loop.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) != 0)
        return usage("no signal pipe");
    QSocketNotifier notifier(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    std::printf("ready\n");
    std::fflush(stdout);
    return app.exec();
}

#include "stand_in_portal.moc"
