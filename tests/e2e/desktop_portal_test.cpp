// The desktop services that talk D-Bus, against the stand-in portal on a
// private session bus: the tray through a StatusNotifierItem host (menu
// labels, clicks, menu items), the portal's GlobalShortcuts (binding, the
// trigger the desktop chose, activation, a portal without it) and its
// interactive Screenshot (every answer, and none at all).

#include "platform/desktop_capture_io_p.h"
#include "portal_desktop.h"
#include "qt_services.h"

#include "support/await.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QEventLoop>
#include <QDir>
#include <QFile>
#include <QApplication>
#include <QImage>
#include <QMenu>
#include <QProcess>
#include <QSignalSpy>
#include <QTest>

using namespace lumo;
using namespace lumo::host;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

namespace {

// Drives SystemTray, PortalGlobalShortcuts and PortalAreaCapture against a helper portal process
// run through QProcess. Each test steers that process through its org.lumo.StandIn control
// interface (SetTrigger, Activate, SetScreenshot) and reads back what the code asked of it through
// the Calls log. One portal instance, started with a tray host in initTestCase, serves every slot
// until the last slot restarts it without GlobalShortcuts, so that slot must stay last in
// declaration order. Calls that this same process must answer go through callAsync, because a
// blocking call would stall the event loop that serves them.
const QString portalService = u"org.freedesktop.portal.Desktop"_s;
const QString portalPath = u"/org/freedesktop/portal/desktop"_s;

// Awaits the task and turns a thrown std::exception into its message text. An empty result means
// the task finished without throwing, so one comparison against an expected message checks both
// that it failed and how.
QString errorOf(auto&& task)
{
    try {
        test::await(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A dbusmenu label as the panel shows it: "_" marks the next character as
// the mnemonic, "__" is a plain underscore.
QString shownLabel(const QString& label)
{
    QString out;
    for (int i = 0; i < label.size(); ++i) {
        // An underscore with a character after it is dropped and that character is kept, so "_Mở"
        // gives "Mở" and "a__b" gives "a_b". A lone underscore at the very end has no next
        // character and is kept as it is.
        if (label[i] == u'_' && i + 1 < label.size())
            ++i;
        out += label[i];
    }
    return out;
}

// Calls without blocking the event loop: the tray item answers from this
// very process.
QDBusMessage callAsync(const QString& service, const QString& path, const QString& iface, const QString& method,
                       const QVariantList& args = {})
{
    QDBusMessage msg = QDBusMessage::createMethodCall(service, path, iface, method);
    msg.setArguments(args);
    // The call gives up after 5000 ms and then ends with an error reply instead of blocking the
    // test forever.
    QDBusPendingCallWatcher watcher(QDBusConnection::sessionBus().asyncCall(msg, 5000));
    QEventLoop loop;
    QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
    // The nested loop runs only while the reply is still outstanding, and it keeps serving this
    // process's own D-Bus objects meanwhile.
    if (!watcher.isFinished())
        loop.exec();
    // Failures come back as an error-type message rather than an exception, so callers that care
    // check the message type.
    return watcher.reply();
}

QVariant propertyAsync(const QString& service, const QString& path, const QString& iface, const QString& name)
{
    const QDBusMessage r = callAsync(service, path, u"org.freedesktop.DBus.Properties"_s, u"Get"_s, {iface, name});
    // Properties.Get wraps the value in a variant, so it has to be unwrapped twice. A failed call
    // has no first argument, and the result is then an invalid QVariant.
    return r.arguments().value(0).value<QDBusVariant>().variant();
}

} // namespace

class DesktopPortalTest : public QObject {
    Q_OBJECT

    QProcess portal;

    // Any running instance is stopped first, and the light colour scheme is always passed. Returns
    // false when nothing is printed within 5 s or when the first line is not exactly "ready".
    bool startPortal(QStringList extra)
    {
        stopPortal();
        portal.start(QStringLiteral(LUMO_STAND_IN_PORTAL), QStringList{u"--color-scheme"_s, u"light"_s} + extra);
        if (!portal.waitForReadyRead(5000))
            return false;
        return portal.readLine().trimmed() == "ready";
    }
    void stopPortal()
    {
        // Does nothing when the process was never started or has already exited, so it may be
        // called twice.
        if (portal.state() == QProcess::NotRunning)
            return;
        portal.terminate();
        portal.waitForFinished(3000);
    }
    QDBusInterface control() { return QDBusInterface(portalService, portalPath, u"org.lumo.StandIn"_s); }
    // Returns the portal's log of the requests it received. An error reply yields an empty list.
    QStringList calls() { return QDBusReply<QStringList>(control().call(u"Calls"_s)).value(); }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(QDBusConnection::sessionBus().isConnected(), "needs a private session bus");
        // The tray host must be there before the first tray icon is made.
        QVERIFY(startPortal({u"--tray-host"_s}));
    }
    void cleanupTestCase() { stopPortal(); }

    // ---- tray

    void trayThroughAStatusNotifierHost()
    {
        SystemTray tray;
        test::await(tray.setIcon(QString::fromLatin1(detail::LumoTray::iconPath)));
        test::await(tray.setToolTip(u"Lumo — Dịch mọi lúc"_s));
        test::await(tray.setMenu(detail::LumoTray::menu()));

        QDBusInterface watcher(u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
                               u"org.kde.StatusNotifierWatcher"_s);
        QStringList items;
        // Polls until exactly one item is registered. The entry starts with the item's bus name
        // before the first '/', which the next line keeps: for example ":1.42/StatusNotifierItem"
        // gives ":1.42".
        QTRY_VERIFY((items = watcher.property("RegisteredStatusNotifierItems").toStringList()).size() == 1);
        const QString itemService = items.first().section(u'/', 0, 0);
        const QString sni = u"org.kde.StatusNotifierItem"_s;
        const QString itemPath = u"/StatusNotifierItem"_s;

        QSignalSpy pressed(&tray, &platform::Tray::iconPressed);
        QSignalSpy secondary(&tray, &platform::Tray::iconSecondaryPressed);
        // Activate and ContextMenu at (10,10) must each raise their own tray signal exactly once.
        callAsync(itemService, itemPath, sni, u"Activate"_s, {10, 10});
        QTRY_COMPARE(pressed.count(), 1);
        callAsync(itemService, itemPath, sni, u"ContextMenu"_s, {10, 10});
        QTRY_COMPARE(secondary.count(), 1);
        // Opened by the program itself, as the controller does on that click.
        test::await(tray.popUpMenu());
        QTRY_VERIFY(qobject_cast<QMenu*>(QApplication::activePopupWidget()));
        auto* shownMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // The QMenu has six actions, while only the labelled dbusmenu entries are compared below.
        QCOMPARE(shownMenu->actions().size(), 6);
        shownMenu->grab().save(QDir::temp().filePath(u"lumo-tray-menu.png"_s));
        shownMenu->close();

        // The menu the host shows: labels as written, and the chosen item's key.
        const QString menuPath = propertyAsync(itemService, itemPath, sni, u"Menu"_s).value<QDBusObjectPath>().path();
        QVERIFY(!menuPath.isEmpty());
        const QString dbusmenu = u"com.canonical.dbusmenu"_s;
        // The arguments are parent id 0 (the root), recursion depth 1 (direct children only), and
        // only the "label" property. The reply is (revision, layout), so the layout is argument 1.
        const QDBusMessage layout = callAsync(itemService, menuPath, dbusmenu, u"GetLayout"_s,
                                              {0, 1, QStringList{u"label"_s}});
        QCOMPARE(layout.type(), QDBusMessage::ReplyMessage);
        QStringList labels;
        int quitId = -1;
        const QDBusArgument root = layout.arguments().value(1).value<QDBusArgument>();
        root.beginStructure();
        int rootId = 0;
        QVariantMap rootProps;
        root >> rootId >> rootProps;
        root.beginArray();
        // Each child is a variant that wraps its own (id, properties, children) structure. Only
        // the id and the properties are read from it.
        while (!root.atEnd()) {
            QDBusVariant child;
            root >> child;
            const QDBusArgument c = child.variant().value<QDBusArgument>();
            int id = 0;
            QVariantMap props;
            c.beginStructure();
            c >> id >> props;
            c.endStructure();
            const QString text = shownLabel(props.value(u"label"_s).toString());
            if (text.isEmpty())
                continue; // separators
            labels << text;
            // The quit item's id is kept for the Event call below.
            if (text == u"Thoát Lumo"_s)
                quitId = id;
        }
        root.endArray();
        root.endStructure();
        QCOMPARE(labels, (QStringList{u"Mở Lumo"_s, u"Dịch clipboard  (Ctrl+Shift+T)"_s,
                                      u"Chụp & dịch màn hình  (Ctrl+Shift+S)"_s, u"Thoát Lumo"_s}));
        QSignalSpy chosen(&tray, &platform::Tray::menuItemChosen);
        // Event takes (id, event type, data variant, timestamp). The 0u keeps the timestamp an
        // unsigned int, as the signature requires.
        callAsync(itemService, menuPath, dbusmenu, u"Event"_s,
                  {quitId, u"clicked"_s, QVariant::fromValue(QDBusVariant(0)), 0u});
        QTRY_COMPARE(chosen.count(), 1);
        QCOMPARE(chosen.first().first().toString(), u"quit"_s);

        test::await(tray.destroy());
    }

    // ---- global shortcuts

    void shortcutsBoundAndActivated()
    {
        PortalGlobalShortcuts shortcuts;
        // The desktop is made to report a different trigger for ctrl-shift-s than the one
        // requested, so boundTrigger must return the desktop's choice.
        control().call(u"SetTrigger"_s, u"ctrl-shift-s"_s, u"CTRL+ALT+S"_s);
        int t = 0, s = 0;
        test::await(shortcuts.registerShortcut({u"a"_s, u'T'}, [&t] { ++t; }));
        test::await(shortcuts.registerShortcut({u"b"_s, u'S'}, [&s] { ++s; }));
        // Two registrations share one session. BindShortcuts lists both ids, so each bind sends
        // the whole set.
        const QStringList c = calls();
        QCOMPARE(c.filter(u"CreateSession"_s).size(), 1);
        QVERIFY2(c.contains(u"BindShortcuts ok ctrl-shift-t=CTRL+SHIFT+t,ctrl-shift-s=CTRL+SHIFT+s"_s),
                 qPrintable(c.join(u'\n')));
        QCOMPARE(shortcuts.boundTrigger(u'T'), u"CTRL+SHIFT+t"_s);
        QCOMPARE(shortcuts.boundTrigger(u'S'), u"CTRL+ALT+S"_s);

        control().call(u"Activate"_s, u"ctrl-shift-s"_s);
        QTRY_COMPARE(s, 1);
        control().call(u"Activate"_s, u"ctrl-shift-t"_s);
        QTRY_COMPARE(t, 1);
        // Activating ctrl-shift-t must not also run the callback for S.
        QCOMPARE(s, 1);

        // A shortcut the desktop bound no keys for is not registered.
        control().call(u"SetTrigger"_s, u"ctrl-shift-x"_s, u"none"_s);
        QCOMPARE(errorOf(shortcuts.registerShortcut({u"c"_s, u'X'}, [] {})),
                 u"màn hình không gán tổ hợp nào cho CTRL+SHIFT+x"_s);
        test::await(shortcuts.unregisterAll());
        control().call(u"Activate"_s, u"ctrl-shift-t"_s);
        // A fixed wait is used because the check is that nothing happens, so there is no condition
        // to poll for.
        QTest::qWait(100);
        QCOMPARE(t, 1);
    }

    // ---- screenshot

    void screenshotAnswers_data()
    {
        // mode picks how the portal answers. An empty error means captureArea must not throw, as
        // for "cancelled", which still yields no bytes.
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("error");
        QTest::newRow("success") << u"success"_s << QString();
        QTest::newRow("cancelled") << u"cancelled"_s << QString();
        QTest::newRow("failed") << u"failed"_s << u"cổng desktop không chụp được màn hình"_s;
        QTest::newRow("missing uri") << u"no-uri"_s << u"cổng desktop không trả về tệp ảnh"_s;
        QTest::newRow("no answer") << u"silent"_s << u"cổng desktop không trả lời sau 0.3 giây"_s;
    }
    void screenshotAnswers()
    {
        QFETCH(QString, mode);
        QFETCH(QString, error);
        // A solid 64×32 image is saved as the file the portal hands back, so size and colour can
        // be checked after the capture.
        QImage picture(64, 32, QImage::Format_RGB32);
        picture.fill(QColor(10, 120, 200));
        const QString source = QDir::temp().filePath(u"lumo-portal-test-source.png"_s);
        QVERIFY(picture.save(source));
        control().call(u"SetScreenshot"_s, mode, source);

        PortalAreaCapture capture;
        // 300 ms keeps the "silent" row short and matches the "0.3 giây" in its expected message.
        capture.limit = 300ms;
        const QString path = QDir::temp().filePath(u"lm_capture_portal_test.png"_s);
        // The output file is removed first, so the size check reads a file written by this run.
        QFile::remove(path);
        std::optional<QByteArray> bytes;
        QString failure;
        try {
            bytes = test::await(capture.captureArea(path));
        } catch (const std::exception& e) {
            failure = QString::fromUtf8(e.what());
        }
        QCOMPARE(failure, error);
        QVERIFY(calls().contains(u"Screenshot interactive=true"_s));
        if (mode == u"success"_s) {
            QVERIFY(bytes);
            QImage got;
            QVERIFY(got.loadFromData(*bytes, "PNG"));
            QCOMPARE(got.size(), QSize(64, 32));
            QCOMPARE(got.pixelColor(5, 5), QColor(10, 120, 200));
            QCOMPARE(QFile(path).size(), bytes->size());
            // The portal's own file is gone.
            const QString handed = QDir::temp().filePath(u"stand-in-screenshot-%1.png"_s.arg(portal.processId()));
            QVERIFY(!QFile::exists(handed));
        } else {
            QVERIFY(!bytes);
        }
        QFile::remove(path);
        QFile::remove(source);
    }

    // Last: it restarts the stand-in without the interface.
    void portalWithoutGlobalShortcuts()
    {
        QVERIFY(startPortal({u"--no-global-shortcuts"_s}));
        PortalGlobalShortcuts shortcuts;
        const QString error = errorOf(shortcuts.registerShortcut({u"a"_s, u'T'}, [] {}));
        // Only part of the message is matched, and the full message is printed if the check fails.
        QVERIFY2(error.contains(u"không có GlobalShortcuts"_s), qPrintable(error));
    }
};

QTEST_MAIN(DesktopPortalTest)
#include "desktop_portal_test.moc"
