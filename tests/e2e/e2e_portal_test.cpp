// The stand-in portal, read by the host's PortalAccessibility over a private
// D-Bus daemon: what the screenshots' dark pass relies on.

#include "portal_accessibility.h"

#include <QDBusConnection>
#include <QProcess>
#include <QTest>

using namespace Qt::StringLiterals;

class StandInPortalTest : public QObject {
    Q_OBJECT

    QProcess _daemon;
    QString _address;

    QProcessEnvironment busEnvironment() const
    {
        auto env = QProcessEnvironment::systemEnvironment();
        // Replacing the session bus address puts each portal on the private daemon instead of the
        // user's session bus.
        env.insert(u"DBUS_SESSION_BUS_ADDRESS"_s, _address);
        return env;
    }

    // Starts the portal; true once it said it owns the name.
    bool startPortal(QProcess& portal, const QStringList& args)
    {
        portal.setProcessEnvironment(busEnvironment());
        portal.start(QStringLiteral(LUMO_STAND_IN_PORTAL), args);
        if (!portal.waitForStarted(5000))
            return false;
        // Polls in 100 ms steps until a whole line is available or the process stops; if it exits
        // first, readLine gives nothing and the result is false.
        while (portal.state() == QProcess::Running && !portal.canReadLine())
            portal.waitForReadyRead(100);
        return portal.readLine().trimmed() == "ready";
    }

    static void stop(QProcess& p)
    {
        // terminate first; after 5 s it falls back to kill, and the final wait has no timeout.
        p.terminate();
        if (!p.waitForFinished(5000))
            p.kill();
        p.waitForFinished();
    }

private Q_SLOTS:
    void initTestCase()
    {
        _daemon.start(u"dbus-daemon"_s, {u"--session"_s, u"--nofork"_s, u"--print-address"_s});
        // A failure to start is taken as the daemon being absent, which skips the whole case.
        if (!_daemon.waitForStarted(5000))
            QSKIP("dbus-daemon is not installed");
        QVERIFY(_daemon.waitForReadyRead(5000));
        // With --print-address the daemon writes its bus address as its first output line.
        _address = QString::fromUtf8(_daemon.readLine()).trimmed();
        QVERIFY(!_address.isEmpty());
    }

    void cleanupTestCase() { stop(_daemon); }

    void answersAsTheDesktopWould_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("reducedMotion");
        QTest::addColumn<double>("textScale");
        QTest::newRow("dark") << QStringList{u"--color-scheme"_s, u"dark"_s} << true << false << 1.0;
        QTest::newRow("light, still, larger text")
            << QStringList{u"--color-scheme"_s, u"light"_s, u"--no-animations"_s, u"--text-scale"_s, u"1.25"_s}
            << false << true << 1.25;
    }
    void answersAsTheDesktopWould()
    {
        QFETCH(QStringList, args);
        QFETCH(bool, dark);
        QFETCH(bool, reducedMotion);
        QFETCH(double, textScale);
        QProcess portal;
        QVERIFY2(startPortal(portal, args), portal.readAllStandardError().constData());
        {
            auto bus = QDBusConnection::connectToBus(_address, u"reader"_s);
            lumo::PortalAccessibility a(bus);
            QVERIFY(a.portalAvailable());
            QCOMPARE(a.darkMode(), dark);
            QCOMPARE(a.reducedMotion(), reducedMotion);
            QCOMPARE(a.textScale(), textScale);
        }
        QDBusConnection::disconnectFromBus(u"reader"_s);
        stop(portal);
        // Stopped by terminate, the portal must still exit normally with code 0.
        QCOMPARE(portal.exitStatus(), QProcess::NormalExit);
        QCOMPARE(portal.exitCode(), 0);
    }

    void refusesToStandBesideAnotherPortal()
    {
        QProcess first;
        QVERIFY(startPortal(first, {u"--color-scheme"_s, u"dark"_s}));
        QProcess second;
        // The second portal must never report ready and must exit with code 2, while the first
        // keeps serving.
        QVERIFY(!startPortal(second, {u"--color-scheme"_s, u"light"_s}));
        second.waitForFinished(5000);
        QCOMPARE(second.exitCode(), 2);
        // The first still answers, and still dark.
        auto bus = QDBusConnection::connectToBus(_address, u"reader2"_s);
        QVERIFY(lumo::PortalAccessibility(bus).darkMode());
        QDBusConnection::disconnectFromBus(u"reader2"_s);
        stop(first);
    }

    void rejectsBadArguments_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("no scheme") << QStringList{};
        QTest::newRow("unknown scheme") << QStringList{u"--color-scheme"_s, u"blue"_s};
        // A scale of 0 is refused even with a valid colour scheme.
        QTest::newRow("bad scale") << QStringList{u"--color-scheme"_s, u"dark"_s, u"--text-scale"_s, u"0"_s};
    }
    void rejectsBadArguments()
    {
        QFETCH(QStringList, args);
        QProcess portal;
        QVERIFY(!startPortal(portal, args));
        portal.waitForFinished(5000);
        QCOMPARE(portal.exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(StandInPortalTest)
#include "e2e_portal_test.moc"
