// KeychainStore against a real Secret Service: gnome-keyring in a private
// D-Bus session (host/keyring_session.sh). Skipped where none is set up, so
// it never writes into a developer's own keyring.

#include "support/await.h"
#include "keychain_store.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QEventLoop>
#include <QFile>
#include <QTest>

#include <exception>
#include <optional>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// The files under `dir` whose bytes contain `needle`.
QStringList filesContaining(const QString& dir, const QByteArray& needle)
{
    QStringList out;
    QDirIterator it(dir, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            out << f.fileName();
    }
    return out;
}

} // namespace

class KeychainStoreTest : public QObject {
    Q_OBJECT

    static platform::CredentialStoreOptions named(const QString& service)
    {
        platform::CredentialStoreOptions o;
        o.service = service;
        return o;
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qEnvironmentVariable("LUMO_TEST_PRIVATE_KEYRING") != u"1")
            QSKIP("no private keyring session (run through host/keyring_session.sh)");
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s))
            QSKIP("no Secret Service answers on the session bus");
    }

    void writeReadOverwriteRemove()
    {
        host::KeychainStore store(named(u"lumo-test-cycle"_s));
        QCOMPARE(test::await(store.read(u"lm_token"_s)), std::nullopt);
        test::await(store.write(u"lm_token"_s, u"tok-first"_s));
        QCOMPARE(test::await(store.read(u"lm_token"_s)), std::optional<QString>(u"tok-first"_s));
        test::await(store.write(u"lm_token"_s, u"tok-second"_s));
        QCOMPARE(test::await(store.read(u"lm_token"_s)), std::optional<QString>(u"tok-second"_s));
        test::await(store.remove(u"lm_token"_s));
        QCOMPARE(test::await(store.read(u"lm_token"_s)), std::nullopt);
        // Removing what is not there is no failure: sign-out after an expired session.
        test::await(store.remove(u"lm_token"_s));
    }

    void survivesANewStoreObject()
    {
        // What a restart sees: a new store finds the item the old one wrote.
        {
            host::KeychainStore first(named(u"lumo-test-restart"_s));
            test::await(first.write(u"lm_token"_s, u"tok-kept"_s));
        }
        host::KeychainStore second(named(u"lumo-test-restart"_s));
        QCOMPARE(test::await(second.read(u"lm_token"_s)), std::optional<QString>(u"tok-kept"_s));
        test::await(second.remove(u"lm_token"_s));
    }

    void servicesKeepTheirItemsApart()
    {
        host::KeychainStore a(named(u"lumo-test-a"_s));
        host::KeychainStore b(named(u"lumo-test-b"_s));
        test::await(a.write(u"lm_token"_s, u"tok-a"_s));
        QCOMPARE(test::await(b.read(u"lm_token"_s)), std::nullopt);
        test::await(b.write(u"lm_token"_s, u"tok-b"_s));
        test::await(b.remove(u"lm_token"_s));
        QCOMPARE(test::await(a.read(u"lm_token"_s)), std::optional<QString>(u"tok-a"_s));
        test::await(a.remove(u"lm_token"_s));
    }

    void tokenNeverLandsOnDiskInClearText()
    {
        host::KeychainStore store(named(u"lumo-test-disk"_s));
        const QString token = u"tok-clear-text-probe-7f3a9c"_s;
        test::await(store.write(u"lm_token"_s, token));
        QCOMPARE(test::await(store.read(u"lm_token"_s)), std::optional<QString>(token));
        // The session's throwaway home holds the keyring files and any
        // fallback settings file a keychain library might write.
        const QString home = qEnvironmentVariable("HOME");
        QVERIFY(!home.isEmpty());
        QCOMPARE(filesContaining(home, token.toUtf8()), QStringList());
        test::await(store.remove(u"lm_token"_s));
    }
};

QTEST_GUILESS_MAIN(KeychainStoreTest)
#include "keychain_store_test.moc"
