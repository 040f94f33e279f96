// The watch behind `Lumo --exit-after-first-view`: it fires once the sign-in
// view or the shell has painted, never on the loading face shown while the
// stored session is still being read.

#include "first_view_watch.h"

#include "api.h"
#include "main.h"
#include "platform/services/credential_store.h"
#include "platform/services/registry.h"
#include "toolkit/completion.h"

#include <QTest>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// Answers a read only when the test opens the gate.
class GatedStore : public platform::CredentialStore {
public:
    Completion<bool> gate;
    std::optional<QString> value;
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await gate;
        co_return value;
    }
    QCoro::Task<> write(QString, QString) override { co_return; }
    QCoro::Task<> remove(QString) override { co_return; }
};

} // namespace

class FirstViewWatchTest : public QObject {
    Q_OBJECT

    std::shared_ptr<GatedStore> _store = std::make_shared<GatedStore>();

private Q_SLOTS:
    void initTestCase()
    {
        platform::registry().clear();
        platform::registry().provide<platform::CredentialStore>(_store, u"secure credential store"_s);
    }

    void firesOnTheFirstRealViewOnly_data()
    {
        QTest::addColumn<bool>("stored");
        QTest::newRow("signed out: the sign-in view") << false;
        QTest::newRow("stored session: the shell") << true;
    }
    void firesOnTheFirstRealViewOnly()
    {
        QFETCH(bool, stored);
        _store->gate = Completion<bool>();
        _store->value = stored ? std::optional<QString>(u"tok"_s) : std::nullopt;
        api().token.reset();

        int fired = 0;
        host::FirstViewWatch watch([&fired] { ++fired; });
        SectionFactories plain;
        for (auto& f : plain)
            f = [] { return new QWidget; };
        RootShell shell(plain);
        shell.resize(900, 700);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        QTest::qWait(50); // the loading face has painted meanwhile
        QVERIFY(shell.isBooting());
        QCOMPARE(fired, 0);

        _store->gate.resolve(true);
        QTRY_COMPARE(fired, 1);
        QVERIFY(!shell.isBooting());
        QCOMPARE(shell.isLoggedIn(), stored);
        // Later frames do not fire it again.
        shell.update();
        QTest::qWait(50);
        QCOMPARE(fired, 1);
    }
};

QTEST_MAIN(FirstViewWatchTest)
#include "first_view_watch_test.moc"
