// Sessions in the root shell: the sign-in check, sign-in, and the return to
// the login view when the server ends the session.

#include "api.h"
#include "main.h"
#include "main_p.h"
#include "platform/services/registry.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "toolkit/bottom_sheet.h"
#include "toolkit/navigation.h"
#include "toolkit/navigator.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <numeric>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// A section that asks the server for something as soon as it is built.
QCoro::Task<> probe(QPointer<QWidget> section, int* failures)
{
    // The QPointer tells whether the section still exists when the request fails; a failure is
    // counted only then, so a null section is never counted.
    try {
        co_await api()._get(u"/probe"_s);
    } catch (const ApiException&) {
        // The section's own handling still runs after a 401.
        if (section)
            ++*failures;
    }
}

} // namespace

class ShellSessionTest : public QObject {
    Q_OBJECT

    std::shared_ptr<test::MemoryCredentialStore> _store = std::make_shared<test::MemoryCredentialStore>();
    // A fresh fake server per test, with the API pointed at it in init, so no routes or recorded
    // requests carry over.
    std::unique_ptr<test::FakeServer> _server;
    // Build count per section index, reset in init.
    std::array<int, sectionCount> _built{};
    int _probeFailures = 0;

    SectionFactories factories()
    {
        SectionFactories f;
        for (int i = 0; i < sectionCount; ++i)
            f[i] = [this, i]() -> QWidget* {
                ++_built[i];
                auto* w = new QWidget;
                // Only section 3 sends a request, so a 401 arrives only after that section is
                // selected and built.
                if (i == 3)
                    probe(w, &_probeFailures);
                return w;
            };
        return f;
    }

private Q_SLOTS:
    void initTestCase()
    {
        test::provideMemoryStores(_store);
    }

    void init()
    {
        _server = std::make_unique<test::FakeServer>();
        api().baseUrl = _server->baseUrl();
        api().token.reset();
        // Cleared so a token stored by a sign-in in one test never signs in the next.
        _store->items.clear();
        _built = {};
        _probeFailures = 0;
    }

    void withoutTokenShowsLoginWithoutNavigation()
    {
        RootShell shell(factories());
        shell.resize(1000, 700);
        shell.show();
        QTRY_VERIFY(!shell.isBooting());
        QVERIFY(!shell.isLoggedIn());
        QVERIFY(shell.loginView() && shell.loginView()->isVisible());
        QVERIFY(!shell.mainFrame()->isVisible());
        // Not one section is built while the login view shows.
        QCOMPARE(std::accumulate(_built.begin(), _built.end(), 0), 0);
        // No shortcut is bound on the login view.
        QTest::keyClick(shell.loginView()->emailField(), Qt::Key_5, Qt::ControlModifier);
        QCOMPARE(shell.index(), 0);
        QVERIFY(_server->requests().isEmpty()); // the check never asks the server
    }

    void storedTokenShowsSectionZero()
    {
        _store->items.insert(u"lm_token"_s, u"tok"_s);
        RootShell shell(factories());
        shell.resize(1000, 700);
        shell.show();
        QTRY_VERIFY(shell.isLoggedIn());
        // With a stored token the login view is never created.
        QVERIFY(!shell.loginView());
        QCOMPARE(shell.index(), 0);
        QCOMPARE(_built[0], 1);
    }

    void expiredSessionReturnsToLoginAndRebuildsOnlyTheSelectedSection()
    {
        _store->items.insert(u"lm_token"_s, u"tok"_s);
        // Every probe meets an ended session until the route is replaced further down.
        _server->on("GET", u"/v1/probe"_s).reply(401, R"({"error":"unauthorized"})");
        RootShell shell(factories());
        shell.resize(1000, 700);
        shell.show();
        QTRY_VERIFY(shell.isLoggedIn());
        QCOMPARE(_built[0], 1);

        shell.select(3);
        QCOMPARE(_built[3], 1);
        QTRY_VERIFY(!shell.isLoggedIn());
        // The section's catch runs once even though the shell handled the 401 first.
        QTRY_COMPARE(_probeFailures, 1);
        QVERIFY(shell.loginView() && shell.loginView()->isVisible());
        // The ended session removes the stored token as well.
        QVERIFY(!_store->items.contains(u"lm_token"_s));
        // The selection survives the return to the login view.
        QCOMPARE(shell.index(), 3);

        // Sign in again through the form.
        _server->on("GET", u"/v1/probe"_s).reply(200, R"({})");
        _server->on("POST", u"/v1/auth/login"_s).reply(200, R"({"accessToken":"tok-2"})");
        shell.loginView()->emailField()->setText(u"a@b.c"_s);
        shell.loginView()->passwordField()->setText(u"secret1"_s);
        QTest::mouseClick(shell.loginView()->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(shell.isLoggedIn());
        QCOMPARE(shell.index(), 3);
        // Only the selected section is built again, giving a second build of section 3.
        QCOMPARE(_built[3], 2);
        QVERIFY(shell.sectionView(3)->isVisible());
        QCOMPARE(_built[0], 1); // section 0 is not built until it is selected
        QVERIFY(!shell.sectionView(0));
        QCOMPARE(shell.mainFrame()->navigation()->currentIndex(), 3);
        // Retried because the login view goes away after sign-in completes, not at once.
        QTRY_VERIFY(!shell.loginView());

        shell.select(0);
        // Section 0 is built on its first selection in the new session, its second build overall.
        QCOMPARE(_built[0], 2);
    }

    void expiredSessionClosesPagesAndSheetOverTheLoginView()
    {
        _store->items.insert(u"lm_token"_s, u"tok"_s);
        _server->on("GET", u"/v1/probe"_s).reply(401, R"({"error":"unauthorized"})");
        auto* shell = new RootShell(factories());
        Navigator nav(shell);
        nav.resize(1000, 700);
        nav.show();
        QTRY_VERIFY(shell->isLoggedIn());
        // A page on the navigator and an add sheet are open when the session ends.
        auto page = nav.push(new QWidget);
        auto sheet = shell->_openAdd();
        QTRY_VERIFY(BottomSheet::openOver(shell));
        QCOMPARE(nav.depth(), 1);

        // Any request meeting the ended session, here one from the open page.
        probe(nullptr, &_probeFailures);
        QTRY_VERIFY(!shell->isLoggedIn());
        // Ending the session pops every page and closes the sheet.
        QCOMPARE(nav.depth(), 0);
        QVERIFY(!BottomSheet::openOver(shell));
        QVERIFY(shell->loginView() && shell->loginView()->isVisible());
    }

    void unauthorizedAfterShellIsGoneIsHarmless()
    {
        {
            RootShell shell(factories());
            QTRY_VERIFY(!shell.isBooting());
        }
        // The handler stays installed after its shell is destroyed, so the test calls it directly.
        QVERIFY(Api::onUnauthorized);
        Api::onUnauthorized(); // must not touch the destroyed shell
    }
};

QTEST_MAIN(ShellSessionTest)
#include "shell_session_test.moc"
