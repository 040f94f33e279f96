// The marks beside the keyring: a key known to be absent is answered without the keyring,
// and nothing the keyring may hold is ever hidden by a missing or failed mark.

#include "marked_credential_store.h"

#include "support/await.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <map>
#include <stdexcept>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// The keyring: what it holds, how often it was asked, and which calls fail.
struct FakeKeyring : platform::CredentialStore {
    std::map<QString, QString> items;
    int reads = 0;
    bool failReads = false, failWrites = false, failRemoves = false;

    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        ++reads;
        if (failReads)
            throw std::runtime_error("keyring locked");
        const auto it = items.find(key);
        co_return it == items.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        if (failWrites)
            throw std::runtime_error("keyring locked");
        items[key] = value;
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        if (failRemoves)
            throw std::runtime_error("keyring locked");
        items.erase(key);
        co_return;
    }
};

} // namespace

class MarkedCredentialStoreTest : public QObject {
    Q_OBJECT

    QTemporaryDir _dir;
    std::shared_ptr<FakeKeyring> _keyring;

    // A new start of the program: a new store over the same keyring and marks.
    host::MarkedCredentialStore start() { return host::MarkedCredentialStore(_keyring, _dir.path() + u"/marks"_s); }

private Q_SLOTS:
    void init()
    {
        QVERIFY(_dir.isValid());
        QDir(_dir.path() + u"/marks"_s).removeRecursively();
        _keyring = std::make_shared<FakeKeyring>();
    }

    void nothingStoredIsKnownWithoutTheKeyringFromTheSecondStart()
    {
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        QCOMPARE(_keyring->reads, 1);
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        QCOMPARE(_keyring->reads, 1);

        // Signed in and out again: the same.
        test::await(start().write(u"lm_token"_s, u"secret-token"_s));
        QCOMPARE(test::await(start().read(u"lm_token"_s)), u"secret-token"_s);
        QCOMPARE(_keyring->reads, 2);
        test::await(start().remove(u"lm_token"_s));
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        QCOMPARE(_keyring->reads, 2);
    }

    void aSessionStoredWithoutMarksIsFound()
    {
        // Stored by an earlier version, or its mark lost: asked, found, and marked.
        _keyring->items[u"lm_token"_s] = u"older-token"_s;
        QCOMPARE(test::await(start().read(u"lm_token"_s)), u"older-token"_s);
        // Another key known to be absent says nothing about this one.
        QCOMPARE(test::await(start().read(u"other"_s)), std::nullopt);
        QCOMPARE(test::await(start().read(u"lm_token"_s)), u"older-token"_s);
        // The keyring emptied behind the program's back: found absent, then known.
        _keyring->items.clear();
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        const int reads = _keyring->reads;
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        QCOMPARE(_keyring->reads, reads);
    }

    void failuresNeverLeaveAMarkThatHidesAStoredKey()
    {
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt); // marked absent

        // A write that fails may have stored something: the key is asked for again.
        _keyring->failWrites = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(start().write(u"lm_token"_s, u"t"_s)));
        _keyring->failWrites = false;
        _keyring->items[u"lm_token"_s] = u"t"_s;
        QCOMPARE(test::await(start().read(u"lm_token"_s)), u"t"_s);

        // A removal that fails leaves it held.
        _keyring->failRemoves = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(start().remove(u"lm_token"_s)));
        _keyring->failRemoves = false;
        QCOMPARE(test::await(start().read(u"lm_token"_s)), u"t"_s);

        // A read that fails is the caller's, and changes no mark.
        _keyring->failReads = true;
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, test::await(start().read(u"lm_token"_s)));
        _keyring->failReads = false;
        QCOMPARE(test::await(start().read(u"lm_token"_s)), u"t"_s);
    }

    void marksThatCannotBeWrittenOrReadMeanAsking()
    {
        // The marks' folder is a file: nothing can be marked, so every start asks.
        QFile blocker(_dir.path() + u"/marks"_s);
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        QCOMPARE(test::await(start().read(u"lm_token"_s)), std::nullopt);
        QCOMPARE(_keyring->reads, 2);
        QFile::remove(blocker.fileName());

        // No folder configured: the same.
        host::MarkedCredentialStore unmarked(_keyring, QString());
        test::await(unmarked.read(u"lm_token"_s));
        QCOMPARE(_keyring->reads, 3);
    }

    void theMarksHoldNoValue()
    {
        test::await(start().write(u"lm_token"_s, u"secret-token"_s));
        test::await(start().read(u"lm_token"_s));
        QDirIterator files(_dir.path() + u"/marks"_s, QDir::Files);
        int count = 0;
        while (files.hasNext()) {
            QFile file(files.next());
            QVERIFY(file.open(QIODevice::ReadOnly));
            QVERIFY(!file.readAll().contains("secret-token"));
            QVERIFY(!file.fileName().contains(u"secret"_s));
            ++count;
        }
        QCOMPARE(count, 1);
    }
};

QTEST_GUILESS_MAIN(MarkedCredentialStoreTest)
#include "marked_credential_store_test.moc"
