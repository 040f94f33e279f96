// The main window under the window-management service: the held-back close
// button, and the end of the program when the window is destroyed, whether
// it is on screen or hidden in the tray.

#include "qt_services.h"

#include <QCoroTask>
#include <QMainWindow>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace lumo;

class WindowManagerTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void heldBackCloseOnlyAsks()
    {
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        host::WidgetWindowManager wm(&window);
        QSignalSpy asked(&wm, &platform::WindowManager::closeRequested);
        QCoro::waitFor(wm.setPreventClose(true));
        QVERIFY(!window.close());
        QVERIFY(window.isVisible());
        QCOMPARE(asked.count(), 1);
    }

    void destroyEndsTheProgram_data()
    {
        QTest::addColumn<bool>("hiddenInTray");
        QTest::newRow("window on screen") << false;
        QTest::newRow("window hidden in the tray") << true;
    }
    void destroyEndsTheProgram()
    {
        QFETCH(bool, hiddenInTray);
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        host::WidgetWindowManager wm(&window);
        QCoro::waitFor(wm.setPreventClose(true));
        if (hiddenInTray)
            QCoro::waitFor(wm.hide());

        // The program's own loop, as in the host: destroy() must end it.
        QTimer::singleShot(0, &wm, [&wm] { auto done = wm.destroy(); });
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        connect(&stillRunning, &QTimer::timeout, &stillRunning, [] { QCoreApplication::exit(1); });
        stillRunning.start(3000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!window.isVisible());
    }

    // A session logout asks the program to quit; the close-to-tray
    // behaviour must not refuse it.
    void quittingIsNotHeldBack()
    {
        QMainWindow window;
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        host::WidgetWindowManager wm(&window);
        QSignalSpy asked(&wm, &platform::WindowManager::closeRequested);
        QCoro::waitFor(wm.setPreventClose(true));
        QTimer::singleShot(0, &wm, [] { QCoreApplication::quit(); });
        QTimer stillRunning;
        stillRunning.setSingleShot(true);
        connect(&stillRunning, &QTimer::timeout, &stillRunning, [] { QCoreApplication::exit(1); });
        stillRunning.start(3000);
        QCOMPARE(QCoreApplication::exec(), 0);
        QVERIFY(!window.isVisible());
        QCOMPARE(asked.count(), 0);
    }
};

QTEST_MAIN(WindowManagerTest)
#include "window_manager_test.moc"
