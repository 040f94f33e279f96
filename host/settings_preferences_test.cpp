// SettingsPreferences over the real settings file in a temporary
// XDG_CONFIG_HOME, and the client moving a legacy token out of it.

#include "support/await.h"
#include "qt_services.h"

#include "api.h"
#include "platform/services/credential_store.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <exception>
#include <optional>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

// An in-memory credential store: a plain map, public so that the assertions can read what the
// client wrote into it.
class MemoryStore : public platform::CredentialStore {
public:
    QMap<QString, QString> items;
    QCoro::Task<std::optional<QString>> read(QString key) override
    {
        // The contains check comes first so that a missing key reads as nullopt, distinct from a
        // key stored with an empty value.
        if (!items.contains(key))
            co_return std::nullopt;
        co_return items.value(key);
    }
    QCoro::Task<> write(QString key, QString value) override
    {
        items.insert(key, value);
        co_return;
    }
    QCoro::Task<> remove(QString key) override
    {
        items.remove(key);
        co_return;
    }
};

// Set before any QSettings exists: Qt reads the location once.
QTemporaryDir* configHome = nullptr;

} // namespace

// Each slot writes the settings file itself and then drives SettingsPreferences or Api against it;
// cleanup deletes the file after every slot, so no slot sees another slot's data.
class SettingsPreferencesTest : public QObject {
    Q_OBJECT

    QString settingsFile() const { return configHome->path() + u"/lumo/lumo.conf"_s; }

    // Written the way an earlier version of the application stored it.
    void writeFile(const QByteArray& content)
    {
        // The lumo directory does not exist yet in a fresh temporary config home; mkpath creates
        // it and also succeeds when it already exists.
        QDir().mkpath(configHome->path() + u"/lumo"_s);
        QFile f(settingsFile());
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }

    QByteArray fileContent() const
    {
        QFile f(settingsFile());
        // A file that cannot be opened reads as an empty array.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private Q_SLOTS:
    void cleanup() { QFile::remove(settingsFile()); }

    void readsTheLegacyLocation()
    {
        writeFile("[General]\nlm_token=tok-legacy\nother=kept\n");
        host::SettingsPreferences prefs;
        QCOMPARE(test::await(prefs.getString(u"lm_token"_s)), std::optional<QString>(u"tok-legacy"_s));
        QCOMPARE(test::await(prefs.getString(u"missing"_s)), std::nullopt);
    }

    void removeDeletesOnlyThatKeyFromTheFile()
    {
        writeFile("[General]\nlm_token=tok-legacy\nother=kept\n");
        host::SettingsPreferences prefs;
        test::await(prefs.remove(u"lm_token"_s));
        QVERIFY(!fileContent().contains("tok-legacy"));
        QVERIFY(fileContent().contains("other=kept"));
        QCOMPARE(test::await(prefs.getString(u"lm_token"_s)), std::nullopt);
        // Nothing there: still no failure.
        test::await(prefs.remove(u"lm_token"_s));
    }

    void clientMovesLegacyTokenIntoTheCredentialStore()
    {
        writeFile("[General]\nlm_token=tok-moved\n");
        auto store = std::make_shared<MemoryStore>();
        Api client(u"http://127.0.0.1:9/v1"_s, store, std::make_shared<host::SettingsPreferences>());
        // The store starts empty, so a logged-in answer here can only come from the token in the
        // file.
        QVERIFY(test::await(client.isLoggedIn()));
        QCOMPARE(store->items.value(u"lm_token"_s), u"tok-moved"_s);
        // Gone from the clear-text file, and a second start reads the store.
        QVERIFY(!fileContent().contains("tok-moved"));
        Api restarted(u"http://127.0.0.1:9/v1"_s, store, std::make_shared<host::SettingsPreferences>());
        QVERIFY(test::await(restarted.isLoggedIn()));
        // The second client finds the token in the store, since the file no longer holds it.
        QCOMPARE(restarted.token, std::optional<QString>(u"tok-moved"_s));
    }
};

int main(int argc, char** argv)
{
    QTemporaryDir dir;
    // Without a usable temporary directory the tests cannot run, and exit code 1 reports that.
    if (!dir.isValid())
        return 1;
    configHome = &dir;
    // This is set before QCoreApplication and before any slot runs, so every QSettings in the
    // slots resolves to a file inside the temporary directory; dir stays alive on main's stack
    // until qExec returns.
    qputenv("XDG_CONFIG_HOME", dir.path().toUtf8());
    QCoreApplication app(argc, argv);
    SettingsPreferencesTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "settings_preferences_test.moc"
