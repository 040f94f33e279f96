// The pronouncer: recordings looked up once per word, the engine as the
// fallback with its settings applied on first use, failures that fall back
// and the one that reaches the caller.

#include "api.h"
#include "pronounce.h"
#include "support/await.h"
#include "support/fake_server.h"
#include "support/fake_services.h"

#include <QTest>

using namespace lumo;
using namespace lumo::test;
using namespace Qt::StringLiterals;

// init builds a fresh server, client and Pronouncer for every test function. player and engine are
// non-owning pointers to fakes that the Pronouncer owns. They stay valid only while p lives.
class PronouncerTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // The Pronouncer reaches this client only through the lambda given in init. A change to
    // client->baseUrl therefore takes effect on the next lookup.
    std::unique_ptr<Api> client;
    std::unique_ptr<Pronouncer> p;
    FakeAudioPlayer* player = nullptr;
    FakeTextToSpeech* engine = nullptr;

    FakeRoute& lookup() { return server->on("GET", u"/v1/dictionary/lookup"_s); }
    // Counts recorded requests whose path, without its query, is the lookup path. Each match adds
    // the bool comparison as 0 or 1.
    int lookups() const
    {
        int n = 0;
        for (const auto& r : server->requests())
            n += r.pathWithoutQuery() == u"/v1/dictionary/lookup";
        return n;
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        auto creds = std::make_shared<MemoryCredentialStore>();
        // Seeds the token under "lm_token" so that the Api sends authenticated requests to the
        // fake server.
        creds->items[u"lm_token"_s] = u"tok"_s;
        client = std::make_unique<Api>(server->baseUrl(), creds, std::make_shared<MemoryPreferenceStore>());
        auto pl = std::make_unique<FakeAudioPlayer>();
        auto en = std::make_unique<FakeTextToSpeech>();
        // The raw pointers are taken before std::move hands ownership of the fakes to the
        // Pronouncer, because after the move pl and en are empty.
        player = pl.get();
        engine = en.get();
        p = std::make_unique<Pronouncer>(std::move(pl), std::move(en), [this]() -> Api& { return *client; });
    }

    void cleanup()
    {
        // Teardown runs in reverse order of dependency. p goes first because its lambda refers to
        // client, and client goes before the server that it talks to.
        p.reset();
        client.reset();
        server.reset();
    }

    void blankTextAsksNothingAndSaysNothing()
    {
        // Text made only of whitespace must produce no request, no playback and no engine call.
        await(p->speak(u"   "_s));
        QCOMPARE(server->requests().size(), 0);
        QVERIFY(player->played.isEmpty());
        QVERIFY(engine->calls.isEmpty());
    }

    void eachWordIsLookedUpOnce_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("recording"); // empty: none, spoken by the engine
        QTest::newRow("recording") << QByteArray(R"({"entry":{"audioUs":"http:\/\/cdn.test/a.mp3"}})")
                                   << u"http://cdn.test/a.mp3"_s;
        QTest::newRow("no entry") << QByteArray(R"({})") << QString();
        QTest::newRow("entry not an object") << QByteArray(R"({"entry":"x"})") << QString();
        QTest::newRow("no audioUs") << QByteArray(R"({"entry":{"ipa":"/x/"}})") << QString();
        QTest::newRow("audioUs not text") << QByteArray(R"({"entry":{"audioUs":7}})") << QString();
        QTest::newRow("audioUs empty") << QByteArray(R"({"entry":{"audioUs":""}})") << QString();
    }

    void eachWordIsLookedUpOnce()
    {
        QFETCH(QByteArray, answer);
        QFETCH(QString, recording);
        lookup().reply(200, answer);

        // The two calls differ only in surrounding whitespace. Both trim to the same key "look
        // up", so exactly one lookup is made.
        await(p->speak(u"  look up "_s));
        await(p->speak(u"look up"_s));

        QCOMPARE(lookups(), 1);
        // The space in the word is encoded as "+" in the query string.
        QCOMPARE(server->requests().first().path, u"/v1/dictionary/lookup?word=look+up"_s);
        QVERIFY(p->cache().contains(u"look up"_s));
        if (recording.isEmpty()) {
            // A word without a recording is still cached, as an empty optional. The second call
            // therefore goes straight to the engine without asking the server again.
            QVERIFY(!p->cache().value(u"look up"_s).has_value());
            QVERIFY(player->played.isEmpty());
            QCOMPARE(engine->spoken(), QStringList({u"look up"_s, u"look up"_s}));
        } else {
            QCOMPARE(player->played, QList<QUrl>({QUrl(recording), QUrl(recording)}));
            // Each play is preceded by a stop, so two plays give at least two stops.
            QVERIFY(player->stops >= 2); // what was playing stops first
            QVERIFY(engine->calls.isEmpty());
        }
    }

    void failedLookupIsAskedAgainAndSpoken_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("refused") << 0;
    }

    void failedLookupIsAskedAgainAndSpoken()
    {
        QFETCH(int, status);
        // A status of 0 means the connection is refused. In that case no request reaches the fake
        // server, which is why the lookup count is checked only for the HTTP error case.
        if (status == 0)
            client->baseUrl = FakeServer::refusedBaseUrl();
        else
            lookup().reply(status, R"({"error":"boom"})");

        await(p->speak(u"hello"_s));
        await(p->speak(u"hello"_s));

        if (status != 0)
            QCOMPARE(lookups(), 2);
        // A failed lookup is never cached, so the next call for the same word asks the server
        // again.
        QVERIFY(p->cache().isEmpty());
        QCOMPARE(engine->spoken(), QStringList({u"hello"_s, u"hello"_s}));
    }

    void playbackFailureFallsBackToTheEngine()
    {
        lookup().reply(200, R"({"entry":{"audioUs":"http:\/\/cdn.test/broken.ogg"}})");
        // When playback fails, the engine speaks instead. The cached address is kept, so the
        // second call plays the recording with no new lookup, leaving the count at 1.
        player->failing = true;
        await(p->speak(u"cat"_s));
        QCOMPARE(engine->spoken(), QStringList({u"cat"_s}));
        // The address stays known: a later call tries the recording again.
        player->failing = false;
        await(p->speak(u"cat"_s));
        QCOMPARE(player->played, QList<QUrl>({QUrl(u"http://cdn.test/broken.ogg"_s)}));
        QCOMPARE(lookups(), 1);
    }

    void settingsApplyOnFirstFallbackOnly()
    {
        lookup().reply(200, R"({"entry":{"audioUs":"http:\/\/cdn.test/a.mp3"}})");
        // A word that has a recording never touches the engine. The engine's settings therefore
        // remain unapplied, and ttsReady stays false.
        await(p->speak(u"dog"_s));
        QVERIFY(!p->ttsReady());
        QVERIFY(engine->calls.isEmpty());

        lookup().reply(200, R"({})");
        await(p->speak(u"cat"_s));
        await(p->speak(u"cow"_s));
        // The language and rate are sent only before the first spoken word. After that, each word
        // gets just a stop and then a speak.
        QCOMPARE(engine->calls, QStringList({u"language en-US"_s, u"rate 0.45"_s, u"stop"_s, u"speak cat"_s,
                                             u"stop"_s, u"speak cow"_s}));
        QVERIFY(p->ttsReady());
    }

    void engineFailureReachesTheCaller()
    {
        lookup().reply(200, R"({})");
        engine->broken = true;
        // The engine's failure is thrown through await to the caller. ttsReady stays false, so the
        // settings are attempted again on the next use.
        QVERIFY_THROWS_EXCEPTION(std::exception, await(p->speak(u"cat"_s)));
        QVERIFY(!p->ttsReady());
        // A failed stop is not one: speech still starts.
        engine->broken = false;
        // A stop that fails must not block speaking: "cat" is still spoken.
        engine->stopFails = true;
        await(p->speak(u"cat"_s));
        QCOMPARE(engine->spoken(), QStringList({u"cat"_s}));
    }

    void noEngineIsAFailureNotACrash()
    {
        lookup().reply(200, R"({})");
        // A Pronouncer with neither player nor engine must report failure as an exception from
        // speak rather than crash.
        Pronouncer bare(nullptr, nullptr, [this]() -> Api& { return *client; });
        QVERIFY_THROWS_EXCEPTION(std::exception, await(bare.speak(u"cat"_s)));
    }
};

QTEST_MAIN(PronouncerTest)
#include "pronouncer_test.moc"
