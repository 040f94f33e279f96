// The stand-ins the program registers for its large services: each loads its
// module on first use and hands the calls on; a missing module is a failure
// that names it, never a crash. The keyring part runs against the private
// keyring of host/keyring_session.sh when there is one.

#include "module_services.h"

#include "support/await.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QSignalSpy>
#include <QTest>

using namespace lumo;
using namespace Qt::StringLiterals;

namespace {

std::shared_ptr<host::HostModule> module(const QString& name)
{
    // The modules are built next to the program, and this test with it.
    return std::make_shared<host::HostModule>(name);
}

QString failureOf(auto&& task)
{
    try {
        test::await(std::move(task));
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

} // namespace

class ModuleServicesTest : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void aMissingModuleFailsWithItsName()
    {
        host::ModuleCredentialStore store(module(u"absent"_s));
        const QString failure = failureOf(store.read(u"lm_token"_s));
        QVERIFY2(failure.startsWith(u"absent module: "_s), qPrintable(failure));
        // Asked again, it fails again rather than crashing on a half-loaded module.
        QVERIFY(!failureOf(store.write(u"k"_s, u"v"_s)).isEmpty());

        host::ModuleAudioPlayerFactory audio(module(u"absent"_s));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, audio.create());
    }

    void aRecognizerWithoutItsModuleIsUnavailable()
    {
        host::ModuleSpeechRecognizer recognizer(module(u"absent"_s));
        QCOMPARE(test::await(recognizer.initialize()), false);
        recognizer.setExpectedPhrase(u"ship"_s); // a hint only: no throw
        test::await(recognizer.cancel());
    }

    void theMediaModuleMakesPlayersAndVoices()
    {
        auto media = module(u"media"_s);
        auto player = host::ModuleAudioPlayerFactory(media).create();
        QVERIFY(player);
        QCOMPARE(player->metaObject()->className(), "lumo::host::MediaAudioPlayer");
        auto voice = host::ModuleTextToSpeechFactory(media).create();
        QVERIFY(voice);
        QCOMPARE(voice->metaObject()->className(), "lumo::host::QtTextToSpeech");
    }

    void theRecognizersSignalsComeThroughTheStandIn()
    {
        host::ModuleSpeechRecognizer recognizer(module(u"speech"_s));
        recognizer.setExpectedPhrase(u"ship"_s); // loads the module
        auto* real = recognizer.findChild<platform::SpeechRecognizer*>();
        QVERIFY(real);
        QCOMPARE(real->metaObject()->className(), "lumo::host::SphinxSpeechRecognizer");
        QSignalSpy status(&recognizer, &platform::SpeechRecognizer::status);
        QSignalSpy result(&recognizer, &platform::SpeechRecognizer::result);
        QSignalSpy error(&recognizer, &platform::SpeechRecognizer::error);
        Q_EMIT real->status(u"listening"_s);
        Q_EMIT real->result({u"ship"_s, true});
        Q_EMIT real->error(u"no microphone"_s);
        QCOMPARE(status.value(0).value(0).toString(), u"listening"_s);
        QCOMPARE(result.value(0).value(0).value<platform::RecognitionResult>().words, u"ship"_s);
        QCOMPARE(error.value(0).value(0).toString(), u"no microphone"_s);
    }

    void theKeyringModuleKeepsATokenThroughTheStandIn()
    {
        if (qEnvironmentVariable("LUMO_TEST_PRIVATE_KEYRING") != u"1")
            QSKIP("no private keyring session (run through host/keyring_session.sh)");
        auto bus = QDBusConnection::sessionBus();
        if (!bus.isConnected() || !bus.interface()->isServiceRegistered(u"org.freedesktop.secrets"_s))
            QSKIP("no Secret Service answers on the session bus");
        host::ModuleCredentialStore store(module(u"keyring"_s));
        QCOMPARE(test::await(store.read(u"module-test"_s)), std::nullopt);
        test::await(store.write(u"module-test"_s, u"tok-1"_s));
        QCOMPARE(test::await(store.read(u"module-test"_s)), std::optional<QString>(u"tok-1"_s));
        test::await(store.remove(u"module-test"_s));
        QCOMPARE(test::await(store.read(u"module-test"_s)), std::nullopt);
    }
};

QTEST_MAIN(ModuleServicesTest)
#include "module_services_test.moc"
