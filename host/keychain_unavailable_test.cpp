// Signing in on a desktop whose keyring cannot keep the session: no Secret
// Service on the session bus at all, or a login collection that is locked
// with nothing to unlock it. host/keyring_session.sh sets the session up
// (LUMO_KEYRING=none or locked); anywhere else the test skips itself.

#include "api.h"
#include "keychain_store.h"
#include "main.h"
#include "main_p.h"
#include "platform/services/registry.h"
#include "support/await.h"
#include "support/fake_server.h"
#include "support/fake_services.h"
#include "toolkit/notice.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

using namespace lumo;
using namespace Qt::StringLiterals;

class KeychainUnavailableTest : public QObject {
    Q_OBJECT

    QString _state;
    std::shared_ptr<host::KeychainStore> _store;

private Q_SLOTS:
    void initTestCase()
    {
        _state = qEnvironmentVariable("LUMO_TEST_KEYRING_STATE");
        if (_state != u"none" && _state != u"locked")
            QSKIP("no session without a usable keyring (run through host/keyring_session.sh "
                  "with LUMO_KEYRING=none or locked)");
        platform::CredentialStoreOptions options;
        options.service = u"lumo-test-unavailable"_s;
        _store = std::make_shared<host::KeychainStore>(options);
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(_store, u"secure credential store"_s);
        platform::registry().provide<platform::PreferenceStore>(std::make_shared<test::MemoryPreferenceStore>(),
                                                                u"preferences"_s);
    }

    // The premise: this session's store really cannot keep a token.
    void theStoreRefusesTheToken()
    {
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(_store->write(u"lm_token"_s, u"t"_s)));
        if (_state == u"none")
            QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(_store->read(u"lm_token"_s)));
        else
            QCOMPARE(test::await(_store->read(u"lm_token"_s)), std::nullopt);
    }

    void aNewUserSignsInForThisRun()
    {
        test::FakeServer server;
        server.on("POST", u"/v1/auth/login"_s).reply(200, R"({"accessToken":"tok-run"})");
        server.on("GET", u"/v1/probe"_s).reply(200, "{}");
        api().baseUrl = server.baseUrl();

        SectionFactories plain;
        for (auto& f : plain)
            f = [] { return new QWidget; };
        RootShell shell(plain);
        shell.resize(900, 700);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTRY_VERIFY(shell.loginView() && shell.loginView()->isVisible());

        detail::LoginView* view = shell.loginView();
        view->emailField()->setText(u"new@example.com"_s);
        view->passwordField()->setText(u"secret1"_s);
        QTest::mouseClick(view->submitButton(), Qt::LeftButton);
        QTRY_VERIFY(shell.isLoggedIn());
        QCOMPARE(server.requests().size(), 1);

        Notice* notice = Notice::current(&shell);
        QVERIFY(notice);
        QVERIFY2(notice->text().contains(u"không nhớ lần đăng nhập này sau khi đóng"_s), qPrintable(notice->text()));
        QVERIFY(api().sessionInMemoryOnly());

        // The session works for this run.
        test::await(api()._get(u"/probe"_s));
        QCOMPARE(server.requests().last().header("Authorization"), QByteArray("Bearer tok-run"));
        // And signing out ends it, though the store still fails.
        test::await(api().logout());
        QVERIFY(!api().token);
    }
};

QTEST_MAIN(KeychainUnavailableTest)
#include "keychain_unavailable_test.moc"
