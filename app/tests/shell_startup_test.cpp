// Start-up: the bounded wait for the desktop controller, the binding
// report, the text scale and the window title.

#include "api.h"
#include "main.h"
#include "main_p.h"
#include "platform/capture_popup.h"
#include "platform/services/registry.h"
#include "support/fake_services.h"
#include "theme.h"
#include "toolkit/completion.h"
#include "toolkit/navigator.h"

#include <QTest>
#include <QElapsedTimer>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Stays suspended until the gate is resolved, standing for a desktop controller that does not
// finish.
QCoro::Task<> neverEnding(Completion<bool> gate)
{
    co_await gate;
}

// The co_return makes this a coroutine, so the throw is caught by the task instead of escaping the
// call.
QCoro::Task<> failingAtOnce()
{
    throw std::runtime_error("tray exploded");
    co_return;
}

} // namespace

class ShellStartupTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::FakeAccessibility> _a11y = std::make_shared<test::FakeAccessibility>();

private Q_SLOTS:
    void initTestCase()
    {
        test::provideMemoryStores(std::make_shared<test::MemoryCredentialStore>());
        platform::registry().provide<platform::Accessibility>(_a11y, u"a11y"_s);
    }

    void textScaleClamp_data()
    {
        // Platform scales below 1 are raised to 1, scales up to 1.8 kept, larger ones capped at
        // 1.8, and NaN gives 1.
        QTest::addColumn<double>("platform");
        QTest::addColumn<double>("shown");
        QTest::newRow("0.8 raised") << 0.8 << 1.0;
        QTest::newRow("1.0") << 1.0 << 1.0;
        QTest::newRow("1.3 kept") << 1.3 << 1.3;
        QTest::newRow("1.8") << 1.8 << 1.8;
        QTest::newRow("2.5 capped") << 2.5 << 1.8;
        QTest::newRow("NaN") << std::nan("") << 1.0;
    }
    void textScaleClamp()
    {
        QFETCH(double, platform);
        QFETCH(double, shown);
        QCOMPARE(clampTextScale(platform), shown);
    }

    void appFollowsPlatformTextScale()
    {
        // The same app object follows each new platform value, without being rebuilt.
        _a11y->set(false, 2.5, false);
        LumoApp app(std::nullopt);
        QCOMPARE(app.themeScope()->textScale(), 1.8);
        _a11y->set(false, 0.8, false);
        QCOMPARE(app.themeScope()->textScale(), 1.0);
        _a11y->set(false, 1.3, false);
        QCOMPARE(app.themeScope()->textScale(), 1.3);
        // Puts the shared fake back to 1.0 for the tests after this one.
        _a11y->set(false, 1.0, false);
    }

    void signOutPutsTheNewHomeInsideThePopupHost()
    {
        LumoApp app(std::nullopt);
        QPointer<Navigator> old = app.navigator();
        RootShell* oldShell = app.shell();
        app.resetHome();
        QVERIFY(app.navigator() != old);
        // The popup host now holds the new navigator, not the old one.
        QCOMPARE(app.popupHost()->child(), app.navigator());
        QVERIFY(app.shell() && app.shell() != oldShell);
        // Retried because the old navigator is deleted after resetHome returns.
        QTRY_VERIFY(!old);
    }

    void slowControllerDelaysRootOnlyUpToTheLimit()
    {
        QWidget host;
        Completion<bool> gate;
        StartupOptions o;
        // A 300 ms limit against a controller that never finishes on its own.
        o.captureWait = std::chrono::milliseconds(300);
        o.initCapture = [gate](Api&) { return neverEnding(gate); };
        QElapsedTimer clock;
        clock.start();
        auto started = lumo::main(&host, o);
        QTest::qWait(100);
        // At 100 ms the root is still held back by the wait.
        QVERIFY(!host.findChild<LumoApp*>());
        QTRY_VERIFY_WITH_TIMEOUT(host.findChild<LumoApp*>(), 5000);
        // The root appears only after the full 300 ms limit.
        QVERIFY(clock.elapsed() >= 300);
        // The controller is still running and may finish later without harm.
        gate.resolve(true);
        QTest::qWait(10);
    }

    void failingControllerShowsRootAtOnce()
    {
        QWidget host;
        StartupOptions o;
        // A 30 second limit, yet a 2 second timeout: a failing controller must end the wait at
        // once.
        o.captureWait = std::chrono::seconds(30);
        o.initCapture = [](Api&) { return failingAtOnce(); };
        auto started = lumo::main(&host, o);
        QTRY_VERIFY_WITH_TIMEOUT(host.findChild<LumoApp*>(), 2000);
    }

    void awaitAtMostReportsWhetherItEnded()
    {
        Completion<bool> gate;
        // False when the limit passed first; true when the task ended, even by throwing.
        QVERIFY(!QCoro::waitFor(detail::awaitAtMost(neverEnding(gate), std::chrono::milliseconds(20))));
        QVERIFY(QCoro::waitFor(detail::awaitAtMost(failingAtOnce(), std::chrono::seconds(10))));
        gate.resolve(true);
    }

    void windowTitleIsLumo()
    {
        QWidget host;
        StartupOptions o;
        o.initCapture = [](Api&) -> QCoro::Task<> { co_return; };
        auto started = lumo::main(&host, o);
        host.show();
        QTRY_VERIFY(host.findChild<LumoApp*>());
        QTRY_COMPARE(host.windowTitle(), u"Lumo"_s);
    }

    void failingBindingIsReportedAndTheNextStillRuns()
    {
        QStringList ran;
        // A failure is logged as "Lumo: could not register", then the name and the exception
        // message.
        QTest::ignoreMessage(QtWarningMsg, "Lumo: could not register image picking: no picker here");
        const QStringList failed = registerBindings({
            {u"file picking"_s, [&] { ran << u"file picking"_s; }},
            {u"image picking"_s, [&] {
                 ran << u"image picking"_s;
                 throw std::runtime_error("no picker here");
             }},
            {u"preferences"_s, [&] { ran << u"preferences"_s; }},
        });
        // All three ran in their given order, including the one after the failure.
        QCOMPARE(ran, (QStringList{u"file picking"_s, u"image picking"_s, u"preferences"_s}));
        // Only the throwing binding is in the returned list.
        QCOMPARE(failed, QStringList{u"image picking"_s});
    }

    void libraryBindingsNameMissingHostServices()
    {
        // Only the stores are registered here: the bindings that need a host
        // service the test did not register say so, in their fixed order.
        const auto bindings = libraryBindings();
        QStringList names;
        for (const auto& b : bindings)
            names << b.first;
        // Seven bindings in a fixed order, named by the first member of each pair.
        QCOMPARE(names, (QStringList{u"file picking"_s, u"Google sign-in"_s, u"image picking"_s,
                                     u"standard directories"_s, u"screen capture"_s, u"preferences"_s,
                                     u"opening web addresses"_s}));
        // Patterns match only the prefix, since the rest of each message comes from the failing
        // binding.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Lumo: could not register file picking: "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Lumo: could not register image picking: "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Lumo: could not register screen capture: "_s));
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"^Lumo: could not register opening web addresses: "_s));
        // The four bindings whose host service is not registered fail; the other three succeed.
        QCOMPARE(registerBindings(bindings), (QStringList{u"file picking"_s, u"image picking"_s,
                                                         u"screen capture"_s, u"opening web addresses"_s}));
    }
};

QTEST_MAIN(ShellStartupTest)
#include "shell_startup_test.moc"
