// PortalAccessibility against a stand-in portal on a private D-Bus daemon.

#include "portal_accessibility.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

using SettingsMap = QMap<QString, QVariantMap>;
// Lets QVariant hold the namespace-to-settings map. initTestCase also registers it with QtDBus so
// ReadAll can return it as a{sa{sv}}.
Q_DECLARE_METATYPE(SettingsMap)

namespace {

// These are the bus name, object path and interface that the test portal uses. The service name is
// the default that PortalAccessibility's constructor uses.
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString iface = QStringLiteral("org.freedesktop.portal.Settings");

// Answers ReadAll like xdg-desktop-portal, or refuses it like an old one.
class FakePortal : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    // Values served by both ReadAll and Read, keyed by namespace and then by setting key.
    SettingsMap values;
    // When false, ReadAll answers with UnknownMethod, so the client has to read each key through
    // Read.
    bool hasReadAll = true;

public Q_SLOTS:
    // QtDBus fills the trailing QDBusMessage parameter with the incoming call, which lets the slot
    // send an error instead of a normal return.
    Q_SCRIPTABLE SettingsMap ReadAll(const QStringList& namespaces, const QDBusMessage& msg)
    {
        if (!hasReadAll) {
            // The reply is marked delayed so QtDBus does not also send the empty map returned
            // below. The error goes out on the existing "portal" connection.
            msg.setDelayedReply(true);
            QDBusConnection::connectToBus(QString(), QStringLiteral("portal"))
                .send(msg.createErrorReply(QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"), "no"));
            return {};
        }
        SettingsMap out;
        // Only requested namespaces that have values are included. An unknown namespace is left
        // out, not given an empty map.
        for (const QString& ns : namespaces)
            if (values.contains(ns))
                out.insert(ns, values.value(ns));
        return out;
    }
    Q_SCRIPTABLE QDBusVariant Read(const QString& ns, const QString& key)
    {
        // Old portals wrap the value twice.
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(ns).value(key))));
    }
};

} // namespace

// The portal object runs on its own thread with its own "portal" connection, so it can answer
// while the main thread waits in PortalAccessibility's constructor. cleanup removes the portal
// after each test, so each test starts with no portal service on the bus.
class PortalAccessibilityTest : public QObject {
    Q_OBJECT

    QProcess _daemon;
    QString _address;
    QThread _thread;
    FakePortal* _portal = nullptr;

    void startPortal(const SettingsMap& values, bool hasReadAll)
    {
        _portal = new FakePortal;
        _portal->values = values;
        _portal->hasReadAll = hasReadAll;
        // The object is moved to the thread before the thread starts, so its D-Bus slots run
        // there.
        _portal->moveToThread(&_thread);
        _thread.start();
        bool ok = false;
        // BlockingQueuedConnection runs the lambda on the portal thread and waits for it to
        // finish. That makes it valid to write to `ok` through a reference.
        QMetaObject::invokeMethod(
            _portal,
            [this, &ok] {
                auto bus = QDBusConnection::connectToBus(_address, QStringLiteral("portal"));
                // ExportScriptableSlots exports only ReadAll and Read. Registering the name last
                // means clients see the service only once the object can answer.
                ok = bus.registerObject(path, _portal, QDBusConnection::ExportScriptableSlots) &&
                     bus.registerService(service);
            },
            Qt::BlockingQueuedConnection);
        QVERIFY(ok);
    }

    static void emitChanged(const QString& ns, const QString& key, const QVariant& value)
    {
        auto signal = QDBusMessage::createSignal(path, iface, QStringLiteral("SettingChanged"));
        // The value is wrapped in QDBusVariant so it is sent as a D-Bus variant, matching the
        // QDBusVariant parameter of _settingChanged.
        signal << ns << key << QVariant::fromValue(QDBusVariant(value));
        // This looks up the "portal" connection by name, so it works only after startPortal has
        // created that connection.
        QVERIFY(QDBusConnection(QStringLiteral("portal")).send(signal));
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Registered before any test, so both the portal side and the client side can marshal the
        // map.
        qDBusRegisterMetaType<SettingsMap>();
        // --nofork keeps the daemon as this child process, so terminate() in cleanupTestCase stops
        // it, and --print-address writes the bus address to stdout.
        _daemon.start(QStringLiteral("dbus-daemon"), {"--session", "--nofork", "--print-address"});
        if (!_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(_daemon.waitForReadyRead(5000));
        // The first line of output is the address that both named connections use.
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        QVERIFY(!_address.isEmpty());
    }
    void cleanup()
    {
        if (_portal) {
            // The unregistering runs on the portal thread, where the "portal" connection was used.
            // Afterwards no client can reach the service during the next test.
            QMetaObject::invokeMethod(
                _portal,
                [] {
                    QDBusConnection bus(QStringLiteral("portal"));
                    bus.unregisterService(service);
                    bus.unregisterObject(path);
                },
                Qt::BlockingQueuedConnection);
            QDBusConnection::disconnectFromBus(QStringLiteral("portal"));
            _portal->deleteLater();
            _portal = nullptr;
        }
        _thread.quit();
        _thread.wait();
        // Named connections are reused by name, so without this the next test's "client"
        // connection would be the previous one.
        QDBusConnection::disconnectFromBus(QStringLiteral("client"));
    }
    void cleanupTestCase()
    {
        _daemon.terminate();
        _daemon.waitForFinished(3000);
    }

    // No portal is started, so nothing answers the first read, the portal counts as unavailable
    // and the header defaults remain.
    void defaultsWithoutAPortal()
    {
        auto bus = QDBusConnection::connectToBus(_address, QStringLiteral("client"));
        lumo::PortalAccessibility a(bus);
        QVERIFY(!a.portalAvailable());
        QVERIFY(!a.darkMode());
        QVERIFY(!a.reducedMotion());
        QCOMPARE(a.textScale(), 1.0);
    }

    void readsThePortal_data()
    {
        QTest::addColumn<bool>("hasReadAll");
        // The same settings are checked twice: once through ReadAll and once through the per-key
        // Read fallback.
        QTest::newRow("ReadAll") << true;
        QTest::newRow("Read only") << false;
    }
    void readsThePortal()
    {
        QFETCH(bool, hasReadAll);
        // color-scheme is sent as an unsigned integer, and 1 makes darkMode true.
        // enable-animations false maps to reducedMotion true.
        startPortal({{"org.freedesktop.appearance", {{"color-scheme", QVariant::fromValue(1u)}}},
                     {"org.gnome.desktop.interface",
                      {{"enable-animations", false}, {"text-scaling-factor", 1.25}}}},
                    hasReadAll);
        auto bus = QDBusConnection::connectToBus(_address, QStringLiteral("client"));
        lumo::PortalAccessibility a(bus);
        QVERIFY(a.portalAvailable());
        QVERIFY(a.darkMode());
        QVERIFY(a.reducedMotion());
        QCOMPARE(a.textScale(), 1.25);
    }

    void followsSettingChanged()
    {
        startPortal({}, true);
        auto bus = QDBusConnection::connectToBus(_address, QStringLiteral("client"));
        lumo::PortalAccessibility a(bus);
        QVERIFY(!a.darkMode());
        QSignalSpy changed(&a, &lumo::PortalAccessibility::changed);
        emitChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                    QVariant::fromValue(1u));
        // QTRY_VERIFY runs the event loop until the signal has been delivered and handled.
        QTRY_VERIFY(a.darkMode());
        QCOMPARE(changed.count(), 1);
        emitChanged(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"), false);
        QTRY_VERIFY(a.reducedMotion());
        emitChanged(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"),
                    QVariant::fromValue(2u)); // light
        QTRY_VERIFY(!a.darkMode());
        // Each of the three signals changed a value, so changed fired once for each.
        QCOMPARE(changed.count(), 3);
    }

    void ignoresWhatItDoesNotKnow()
    {
        // A connection named "none" was never opened, so nothing is read at construction and apply
        // is tested on its own.
        lumo::PortalAccessibility a(QDBusConnection(QStringLiteral("none")));
        QSignalSpy changed(&a, &lumo::PortalAccessibility::changed);
        // None of these four calls changes a value, so apply returns false and changed is never
        // emitted. color-scheme 0 leaves darkMode false, as it already was.
        QVERIFY(!a.apply(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"), 0.0));
        QVERIFY(!a.apply(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("enable-animations"),
                         QStringLiteral("no")));
        QVERIFY(!a.apply(QStringLiteral("org.other"), QStringLiteral("color-scheme"), 1u));
        QVERIFY(!a.apply(QStringLiteral("org.freedesktop.appearance"), QStringLiteral("color-scheme"), 0u));
        QCOMPARE(changed.count(), 0);
        // A valid factor that differs from 1.0 is accepted, and changed fires exactly once.
        QVERIFY(a.apply(QStringLiteral("org.gnome.desktop.interface"), QStringLiteral("text-scaling-factor"), 1.5));
        QCOMPARE(a.textScale(), 1.5);
        QCOMPARE(changed.count(), 1);
    }
};

// Starts a QCoreApplication without a GUI, which is enough for D-Bus and timers.
QTEST_GUILESS_MAIN(PortalAccessibilityTest)
#include "portal_accessibility_test.moc"
