// The client's transport: token life cycle, headers, time limits, response
// decoding, error mapping, against a real loopback server.

#include "api.h"
#include "platform/services/registry.h"
#include "support/await.h"
#include "support/fake_server.h"
#include "support/fake_services.h"

#include <QCoroTask>
#include <QJsonDocument>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using namespace lumo::test;

namespace {

// How a call ended, in one comparable line.
QString outcome(const std::function<QJsonValue()>& call)
{
    // Successes become "ok " plus compact JSON, ApiException its own text, and the other two types
    // their names; any other exception goes on to the caller.
    try {
        const QJsonValue v = call();
        if (v.isObject())
            return u"ok "_s + QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
        if (v.isArray())
            return u"ok "_s + QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
        // QJsonDocument only holds an object or an array, so a scalar is wrapped in a one-element
        // array: a body of " 42 " becomes "ok [42]".
        return u"ok "_s + QString::fromUtf8(QJsonDocument(QJsonArray{v}).toJson(QJsonDocument::Compact));
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const JsonTypeError&) {
        return u"JsonTypeError"_s;
    } catch (const NetworkError&) {
        return u"NetworkError"_s;
    }
}

} // namespace

// init and cleanup run around every test function, so each test starts with a fresh server, fresh
// stores, a fresh client and a zero hook count.
class ApiTransportTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // The client shares these stores, so tests can seed items and inspect them afterwards, and
    // switch the broken, refusesWrites and reads members.
    std::shared_ptr<MemoryCredentialStore> creds;
    std::shared_ptr<MemoryPreferenceStore> prefs;
    std::unique_ptr<Api> client;
    // Counts calls of the Api::onUnauthorized hook set in init.
    int unauthorizedCalls = 0;

    // The client is rebuilt with the same stores, so stored tokens survive a change of base URL.
    void makeClient(const QString& base)
    {
        client = std::make_unique<Api>(base, creds, prefs);
    }

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        creds = std::make_shared<MemoryCredentialStore>();
        prefs = std::make_shared<MemoryPreferenceStore>();
        makeClient(server->baseUrl());
        unauthorizedCalls = 0;
        // onUnauthorized is set through the class, not the object, so it is cleared again in
        // cleanup; otherwise a later callback could reach a finished test object.
        Api::onUnauthorized = [this] { ++unauthorizedCalls; };
    }

    void cleanup()
    {
        Api::onUnauthorized = nullptr;
        // The client goes before the server it talks to.
        client.reset();
        server.reset();
    }

    void decode_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("contentType"); // "-" sends no Content-Type at all
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");

        const QByteArray json = "application/json";
        // An empty 200 decodes as an empty object and scalars are accepted; whitespace only, or
        // text that is not one JSON document, gives bad_response with the HTTP status kept.
        QTest::newRow("empty 200 is an empty object") << 200 << json << QByteArray() << u"ok {}"_s;
        QTest::newRow("object") << 200 << json << QByteArray(R"({"a":1})") << u"ok {\"a\":1}"_s;
        QTest::newRow("array value") << 200 << json << QByteArray("[1,2]") << u"ok [1,2]"_s;
        QTest::newRow("scalar value") << 200 << json << QByteArray(" 42 ") << u"ok [42]"_s;
        QTest::newRow("200 not JSON") << 200 << json << QByteArray("<html>") << u"ApiException(200, bad_response)"_s;
        QTest::newRow("whitespace only") << 200 << json << QByteArray("  ") << u"ApiException(200, bad_response)"_s;
        QTest::newRow("two documents") << 200 << json << QByteArray("1],[2") << u"ApiException(200, bad_response)"_s;
        // On an error status a string error member becomes the code, and a missing, null or
        // non-object body falls back to "error"; a number or object in error is a JsonTypeError.
        QTest::newRow("500 with error text") << 500 << json << QByteArray(R"({"error":"db_down"})") << u"ApiException(500, db_down)"_s;
        QTest::newRow("500 not JSON") << 500 << json << QByteArray("Internal error") << u"ApiException(500, bad_response)"_s;
        QTest::newRow("404 empty") << 404 << json << QByteArray() << u"ApiException(404, error)"_s;
        QTest::newRow("400 array body") << 400 << json << QByteArray(R"(["x"])") << u"ApiException(400, error)"_s;
        QTest::newRow("400 null error") << 400 << json << QByteArray(R"({"error":null})") << u"ApiException(400, error)"_s;
        QTest::newRow("409 without error") << 409 << json << QByteArray(R"({"message":"x"})") << u"ApiException(409, error)"_s;
        QTest::newRow("422 numeric error") << 422 << json << QByteArray(R"({"error":5})") << u"JsonTypeError"_s;
        QTest::newRow("400 object error") << 400 << json << QByteArray(R"({"error":{}})") << u"JsonTypeError"_s;
        // A 302 with an empty body counts as a success, the same as a 200.
        QTest::newRow("3xx is a value") << 302 << json << QByteArray() << u"ok {}"_s;

        // Charsets: the byte E9 is "é" in Latin-1 and invalid in UTF-8.
        QTest::newRow("json defaults to UTF-8")
            << 200 << json << QByteArray("{\"w\":\"\xc4\x83n\"}") << u"ok {\"w\":\"ăn\"}"_s;
        // JSON without a charset is decoded as strict UTF-8, so an invalid or cut-off sequence is
        // bad_response rather than a replacement character.
        QTest::newRow("json, invalid UTF-8")
            << 200 << json << QByteArray("{\"w\":\"\xe9\"}") << u"ApiException(200, bad_response)"_s;
        QTest::newRow("json, truncated UTF-8")
            << 200 << json << QByteArray("{\"w\":\"\xc4") << u"ApiException(200, bad_response)"_s;
        QTest::newRow("invalid bytes on an error status")
            << 500 << json << QByteArray("{\"error\":\"\xff\"}") << u"ApiException(500, bad_response)"_s;
        // A named charset is honoured whatever the media type; the parameter name is matched
        // regardless of case and its value may be quoted.
        QTest::newRow("named Latin-1")
            << 200 << QByteArray("application/json; charset=ISO-8859-1") << QByteArray("{\"w\":\"caf\xe9\"}")
            << u"ok {\"w\":\"café\"}"_s;
        QTest::newRow("named windows-1252")
            << 200 << QByteArray("application/json;charset=\"windows-1252\"") << QByteArray("{\"w\":\"\x80\"}")
            << u"ok {\"w\":\"€\"}"_s;
        QTest::newRow("named UTF-8 on text/plain")
            << 200 << QByteArray("text/plain; Charset=UTF-8") << QByteArray("{\"w\":\"\xc4\x83\"}")
            << u"ok {\"w\":\"ă\"}"_s;
        QTest::newRow("named Shift_JIS, cut mid-character")
            << 200 << QByteArray("application/json; charset=Shift_JIS") << QByteArray("{\"w\":\"\x82")
            << u"ApiException(200, bad_response)"_s;
        // An unknown charset, or a non-JSON type with none, reads each byte as one Latin-1
        // character, so C4 83 becomes "Ä" followed by U+0083.
        QTest::newRow("unknown charset falls back to Latin-1")
            << 200 << QByteArray("application/json; charset=x-nonsense") << QByteArray("{\"w\":\"\xc4\x83\"}")
            << u"ok {\"w\":\"Ä\u0083\"}"_s;
        QTest::newRow("other type without charset is Latin-1")
            << 200 << QByteArray("text/html") << QByteArray("{\"w\":\"\xc4\x83\"}") << u"ok {\"w\":\"Ä\u0083\"}"_s;
        QTest::newRow("no Content-Type is Latin-1")
            << 200 << QByteArray("-") << QByteArray("{\"w\":\"caf\xe9\"}") << u"ok {\"w\":\"café\"}"_s;
        // The JSON type itself is matched regardless of case when choosing UTF-8.
        QTest::newRow("mixed-case JSON type is UTF-8")
            << 200 << QByteArray("Application/JSON") << QByteArray("{\"w\":\"\xc4\x83\"}") << u"ok {\"w\":\"ă\"}"_s;
    }

    void decode()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, contentType);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);

        // "-" becomes an empty value, which the fake server takes as "send no Content-Type".
        server->on("GET", u"/v1/thing"_s).reply(status, body).contentType(contentType == "-" ? QByteArray() : contentType);
        // The client path "/thing" reaches the route "/v1/thing", so the base URL supplies the /v1
        // prefix.
        QCOMPARE(outcome([&] { return await(client->_get(u"/thing"_s)); }), expected);
        // No row answers 401, so the session hook must stay silent for all of them.
        QCOMPARE(unauthorizedCalls, 0);
    }

    void decodeGivesTheSameToEveryVerb_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PUT") << QByteArray("PUT");
        QTest::newRow("PATCH") << QByteArray("PATCH");
    }

    void decodeGivesTheSameToEveryVerb()
    {
        QFETCH(QByteArray, verb);
        server->on(verb, u"/v1/x"_s).reply(200, R"({"done":true})");
        const auto call = [&]() -> QJsonValue {
            if (verb == "POST")
                return await(client->_post(u"/x"_s, {}));
            if (verb == "PUT")
                return await(client->_put(u"/x"_s, {}));
            return await(client->_patch(u"/x"_s, {}));
        };
        QCOMPARE(outcome(call), u"ok {\"done\":true}"_s);
        // Registering the same verb and path again replaces the 200, so the same call now gets the
        // 503.
        server->on(verb, u"/v1/x"_s).reply(503, R"({"error":"maintenance"})");
        QCOMPARE(outcome(call), u"ApiException(503, maintenance)"_s);
    }

    void unauthorizedWithJsonEndsTheSession()
    {
        creds->items[u"lm_token"_s] = u"tok"_s;
        // A stale entry in preferences is seeded too, to check that a 401 clears both stores.
        prefs->items[u"lm_token"_s] = u"stale"_s;
        server->on("GET", u"/v1/srs/stats"_s).reply(401, R"({"error":"unauthorized"})");

        QCOMPARE(outcome([&] { return await(client->_get(u"/srs/stats"_s)); }),
                 u"ApiException(401, unauthorized)"_s);
        // The request carried the stored token, so this 401 answers the current session.
        QCOMPARE(server->requests().last().header("Authorization"), QByteArray("Bearer tok"));
        QCOMPARE(unauthorizedCalls, 1);
        // A JSON 401 clears the cached token, removes the entry from both stores and calls the
        // hook exactly once.
        QVERIFY(!client->token);
        QVERIFY(!creds->items.contains(u"lm_token"_s));
        QVERIFY(!prefs->items.contains(u"lm_token"_s));

        // The next request goes out signed out.
        server->on("GET", u"/v1/srs/stats"_s).reply(200, "{}");
        await(client->_get(u"/srs/stats"_s));
        // No Authorization header goes out now, and a 200 does not call the hook again.
        QVERIFY(!server->requests().last().hasHeader("Authorization"));
        QCOMPARE(unauthorizedCalls, 1);
    }

    void expiredTokenLooksSignedInUntilTheFirst401()
    {
        creds->items[u"lm_token"_s] = u"expired"_s;
        // isLoggedIn answers from the stored token alone without asking the server; an expired
        // token shows only when a request gets its 401.
        QVERIFY(await(client->isLoggedIn()));
        QVERIFY(server->requests().isEmpty());
        Api::onUnauthorized = nullptr; // nobody listening yet: still signed out, no crash
        server->on("GET", u"/v1/vocab"_s).reply(401, R"({"error":"unauthorized"})");
        QVERIFY_THROWS_EXCEPTION(ApiException, await(client->_get(u"/vocab?limit=200"_s)));
        // After the 401 the session is over even though no hook was set.
        QVERIFY(!await(client->isLoggedIn()));
    }

    void a401EndsTheSessionForRequestsInFlight()
    {
        creds->items[u"lm_token"_s] = u"tok"_s;
        server->on("GET", u"/v1/slow"_s).reply(200, R"({"slow":1})").delay(300ms);
        server->on("GET", u"/v1/expired"_s).reply(401, R"({"error":"unauthorized"})");

        // Both go out signed in; the fast one finishes first and ends the session.
        auto slow = client->_get(u"/slow"_s);
        QCOMPARE(outcome([&] { return await(client->_get(u"/expired"_s)); }), u"ApiException(401, unauthorized)"_s);
        // An answer that arrives after the session ended is still handed back to its caller.
        QCOMPARE(outcome([&] { return await(std::move(slow)); }), u"ok {\"slow\":1}"_s);
        QCOMPARE(server->requests().size(), 2);
        for (const RecordedRequest& r : server->requests())
            QCOMPARE(r.header("Authorization"), QByteArray("Bearer tok"));
        // Two connections: the delayed request holds the first, so the second request needs
        // another.
        QCOMPARE(server->connections(), 2);
        QCOMPARE(unauthorizedCalls, 1);
        QVERIFY(!client->token);
    }

    void late401ForAnOldTokenKeepsTheNewSession_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }

    void late401ForAnOldTokenKeepsTheNewSession()
    {
        QFETCH(QByteArray, verb);
        creds->items[u"lm_token"_s] = u"old"_s;
        server->on(verb, u"/v1/slow"_s).reply(401, R"({"error":"unauthorized"})").delay(300ms);

        // The lambda is called at once, so both verbs share one task type and the request leaves
        // before the new token is saved.
        auto slow = [&]() -> QCoro::Task<> {
            if (verb == "GET")
                co_await client->_get(u"/slow"_s);
            else
                co_await client->_delete(u"/slow"_s);
        }();
        // Signed in again while the old request is still out.
        await(client->_saveToken(u"new"_s));
        QVERIFY_THROWS_EXCEPTION(ApiException, await(std::move(slow)));
        QCOMPARE(server->requests().last().header("Authorization"), QByteArray("Bearer old"));
        // The 401 answers a request sent with "old" while "new" is current, so the new session
        // stays in the cache and the store and the hook is not called.
        QCOMPARE(client->token, std::optional<QString>(u"new"_s));
        QCOMPARE(creds->items.value(u"lm_token"_s), u"new"_s);
        QCOMPARE(unauthorizedCalls, 0);
    }

    void second401ForAForgottenTokenLeavesTheStoreAlone()
    {
        creds->items[u"lm_token"_s] = u"tok"_s;
        server->on("GET", u"/v1/fast"_s).reply(401, R"({"error":"unauthorized"})");
        server->on("GET", u"/v1/slow"_s).reply(401, R"({"error":"unauthorized"})").delay(300ms);

        auto slow = client->_get(u"/slow"_s);
        QVERIFY_THROWS_EXCEPTION(ApiException, await(client->_get(u"/fast"_s)));
        // The first 401 ends the session, so the delayed 401 now answers a token that is no longer
        // current.
        QCOMPARE(unauthorizedCalls, 1);
        // A sign-in half-way: its token is in the store, not yet in the cache.
        creds->items[u"lm_token"_s] = u"new"_s;
        QVERIFY_THROWS_EXCEPTION(ApiException, await(std::move(slow)));
        // The second 401 leaves the store's new entry and the hook count alone.
        QCOMPARE(creds->items.value(u"lm_token"_s), u"new"_s);
        QCOMPARE(unauthorizedCalls, 1);
    }

    // Start-up reads the store while the window is built; the shell's check
    // then takes that answer, failure included, and later checks read again.
    void aPreloadedTokenAnswersTheNextCheckOnly()
    {
        creds->items[u"lm_token"_s] = u"stored"_s;
        creds->broken = true;
        // preloadToken starts a read of the store; its result, failure included, is kept for the
        // next isLoggedIn.
        client->preloadToken();
        creds->broken = false; // the preload already failed
        // The failure recorded by the preload reaches this first check even though the store works
        // again.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(client->isLoggedIn()));
        // The next check reads the store afresh and caches the token.
        QVERIFY(await(client->isLoggedIn()));
        QCOMPARE(client->token, std::optional<QString>(u"stored"_s));

        // Clearing the cache makes the next check depend on a read again.
        client->token.reset();
        const int before = creds->reads;
        client->preloadToken();
        client->preloadToken(); // one read in flight at a time
        QVERIFY(await(client->isLoggedIn()));
        // Two preloads in a row, then a check, cost one read, so the second preload joined the
        // read already in flight.
        QCOMPARE(creds->reads, before + 1);
    }

    void storeFailuresReachTheCaller()
    {
        creds->broken = true;
        // A failing store surfaces as std::runtime_error from the check and from a request, and no
        // request reaches the server.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(client->isLoggedIn()));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, await(client->_get(u"/a"_s)));
        QVERIFY(server->requests().isEmpty());
    }

    // A desktop without a usable keyring: the server accepts the sign-in,
    // the store cannot keep the token.
    void signInWithoutAWritableStore_data()
    {
        QTest::addColumn<bool>("noStoreAtAll");
        QTest::newRow("no Secret Service: nothing can be read or written") << true;
        QTest::newRow("locked keyring: reads work, writes fail") << false;
    }
    void signInWithoutAWritableStore()
    {
        QFETCH(bool, noStoreAtAll);
        (noStoreAtAll ? creds->broken : creds->refusesWrites) = true;
        server->on("POST", u"/v1/auth/login"_s).reply(200, R"({"accessToken":"mem"})");
        server->on("POST", u"/v1/auth/register"_s).reply(200, R"({"accessToken":"mem"})");
        server->on("GET", u"/v1/settings"_s).reply(200, "{}");

        await(client->login(u"a@b.vn"_s, u"pw"_s));
        // Sign-in takes one request; the token cannot be saved but is still kept in the cache.
        QCOMPARE(server->requests().size(), 1);
        QCOMPARE(client->token, std::optional<QString>(u"mem"_s));
        QVERIFY(client->sessionInMemoryOnly());
        // The store stays empty in both cases, and sessionInMemoryOnly reports that the session
        // lives only in memory.
        QVERIFY(creds->items.isEmpty());
        await(client->_get(u"/settings"_s));
        QCOMPARE(server->requests().last().header("Authorization"), QByteArray("Bearer mem"));

        // Signing out ends it although the store still fails.
        await(client->logout());
        // Signing out clears the in-memory session, and its flag, even though the store still
        // fails.
        QVERIFY(!client->token);
        QVERIFY(!client->sessionInMemoryOnly());

        // Registration takes the same way; once the store works again, a new
        // sign-in is remembered.
        await(client->registerAccount(u"n@b.vn"_s, u"pw1234"_s));
        QVERIFY(client->sessionInMemoryOnly());
        // The chained assignment clears both failure flags.
        creds->broken = creds->refusesWrites = false;
        await(client->logout());
        await(client->login(u"a@b.vn"_s, u"pw"_s));
        QVERIFY(!client->sessionInMemoryOnly());
        // With the store working, the new token is saved and the in-memory flag stays off.
        QCOMPARE(creds->items.value(u"lm_token"_s), u"mem"_s);
    }

    void expiredInMemorySessionStillReturnsToSignIn_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }
    void expiredInMemorySessionStillReturnsToSignIn()
    {
        QFETCH(QByteArray, verb);
        creds->broken = true;
        server->on("POST", u"/v1/auth/login"_s).reply(200, R"({"accessToken":"mem"})");
        server->on(verb, u"/v1/vocab/1"_s).reply(401, R"({"error":"unauthorized"})");
        await(client->login(u"a@b.vn"_s, u"pw"_s));
        const QString result = outcome([&]() -> QJsonValue {
            if (verb == "GET")
                return await(client->_get(u"/vocab/1"_s));
            await(client->_delete(u"/vocab/1"_s));
            return QJsonValue();
        });
        // A 401 still ends a session held only in memory; DELETE gives the code "error" because
        // its body is never read.
        QCOMPARE(result, verb == "GET" ? u"ApiException(401, unauthorized)"_s : u"ApiException(401, error)"_s);
        QCOMPARE(unauthorizedCalls, 1);
        QVERIFY(!client->token);
    }

    void legacyTokenServesFromMemoryWhenTheStoreRefusesIt()
    {
        creds->refusesWrites = true;
        prefs->items[u"lm_token"_s] = u"legacy"_s;
        // The legacy token is read from preferences, but because the credential store refuses it,
        // the session is held in memory.
        QVERIFY(await(client->isLoggedIn()));
        QVERIFY(client->sessionInMemoryOnly());
        // Not moved, so not lost: a later run with a working store moves it.
        QCOMPARE(prefs->items.value(u"lm_token"_s), u"legacy"_s);
    }

    void unauthorizedWithoutJsonKeepsTheSession()
    {
        creds->items[u"lm_token"_s] = u"tok"_s;
        // A 401 with an HTML body cannot be decoded, so it reports bad_response and keeps the
        // session, unlike a JSON 401.
        server->on("POST", u"/v1/translate"_s).reply(401, "<html>proxy login</html>").contentType("text/html");
        QCOMPARE(outcome([&] { return await(client->_post(u"/translate"_s, {})); }),
                 u"ApiException(401, bad_response)"_s);
        QCOMPARE(unauthorizedCalls, 0);
        QCOMPARE(client->token, std::optional<QString>(u"tok"_s));
        QCOMPARE(creds->items.value(u"lm_token"_s), u"tok"_s);
    }

    void deleteStatuses_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<bool>("endsSession");
        // DELETE never parses the body: any 2xx succeeds, any other status gives the code "error",
        // and a 401 ends the session whatever the body holds.
        QTest::newRow("204") << 204 << QByteArray() << u"ok"_s << false;
        QTest::newRow("200 with junk body is not read") << 200 << QByteArray("not json") << u"ok"_s << false;
        QTest::newRow("404 ignores the error member")
            << 404 << QByteArray(R"({"error":"gone"})") << u"ApiException(404, error)"_s << false;
        QTest::newRow("401 even without JSON") << 401 << QByteArray("nope") << u"ApiException(401, error)"_s << true;
    }

    void deleteStatuses()
    {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, expected);
        QFETCH(bool, endsSession);
        creds->items[u"lm_token"_s] = u"tok"_s;
        server->on("DELETE", u"/v1/vocab/7"_s).reply(status, body);

        // The default "ok" stands for a call that returned without throwing.
        QString result = u"ok"_s;
        try {
            await(client->_delete(u"/vocab/7"_s));
        } catch (const ApiException& e) {
            result = e.toString();
        }
        QCOMPARE(result, expected);
        QCOMPARE(server->requests().last().method, QByteArray("DELETE"));
        QCOMPARE(unauthorizedCalls, endsSession ? 1 : 0);
        // Token presence in both the store and the cache must be the opposite of endsSession.
        QCOMPARE(creds->items.contains(u"lm_token"_s), !endsSession);
        QCOMPARE(client->token.has_value(), !endsSession);
    }

    void legacyTokenMovesIntoTheCredentialStore()
    {
        prefs->items[u"lm_token"_s] = u"legacy"_s;
        // The legacy token is copied into the credential store and removed from preferences.
        QVERIFY(await(client->isLoggedIn()));
        QCOMPARE(creds->items.value(u"lm_token"_s), u"legacy"_s);
        QVERIFY(!prefs->items.contains(u"lm_token"_s));

        // Cached from now on: the store is not read again.
        const int reads = creds->reads;
        server->on("GET", u"/v1/settings"_s).reply(200, "{}");
        await(client->_get(u"/settings"_s));
        // Later requests use the cached token and do not read the store again.
        QCOMPARE(creds->reads, reads);
        QCOMPARE(server->requests().last().header("Authorization"), QByteArray("Bearer legacy"));
    }

    void credentialStoreWinsOverPreferences()
    {
        creds->items[u"lm_token"_s] = u"secure"_s;
        prefs->items[u"lm_token"_s] = u"legacy"_s;
        QVERIFY(await(client->isLoggedIn()));
        QCOMPARE(client->token, std::optional<QString>(u"secure"_s));
        // When the credential store holds a token, it is used and the preference entry is left as
        // it was.
        QCOMPARE(prefs->items.value(u"lm_token"_s), u"legacy"_s);
    }

    void signedOutWithoutAnyToken()
    {
        prefs->items[u"lm_token"_s] = QString(); // an empty legacy entry is no token
        QVERIFY(!await(client->isLoggedIn()));
        // An empty legacy entry is not moved, so nothing is written to the credential store.
        QVERIFY(creds->items.isEmpty());
    }

    void logoutClearsEverythingWithoutCallingBack()
    {
        creds->items[u"lm_token"_s] = u"tok"_s;
        QVERIFY(await(client->isLoggedIn()));
        prefs->items[u"lm_token"_s] = u"old"_s;
        await(client->logout());
        QVERIFY(!client->token);
        QVERIFY(creds->items.isEmpty());
        // Signing out clears the cache and both stores, calls no hook and sends no request.
        QVERIFY(prefs->items.isEmpty());
        QCOMPARE(unauthorizedCalls, 0);
        QVERIFY(server->requests().isEmpty());
    }

    void headers()
    {
        server->on("GET", u"/v1/a"_s).reply(200, "{}");
        server->on("POST", u"/v1/b"_s).reply(200, "{}");

        await(client->_get(u"/a"_s));
        const RecordedRequest get = server->requests().last();
        // A GET carries Content-Type application/json without a charset and, while signed out, no
        // Authorization header.
        QCOMPARE(get.header("Content-Type"), QByteArray("application/json"));
        QVERIFY(!get.hasHeader("Authorization"));

        // A token set directly in the cache is used at once without reading the store.
        client->token = u"abc"_s;
        await(client->_post(u"/b"_s, {{u"text"_s, u"Xin chào"_s}}));
        const RecordedRequest post = server->requests().last();
        // A body request names UTF-8 as its charset, and the body is compact JSON with the text
        // encoded as UTF-8.
        QCOMPARE(post.header("Content-Type"), QByteArray("application/json; charset=utf-8"));
        QCOMPARE(post.header("Authorization"), QByteArray("Bearer abc"));
        QCOMPARE(post.body, QByteArray("{\"text\":\"Xin ch\xc3\xa0o\"}"));
    }

    void damagedStoredTokenAddsNoHeaders()
    {
        // The stored value contains CR LF followed by a header line.
        creds->items[u"lm_token"_s] = u"tok\r\nX-Injected: 1"_s;
        server->on("GET", u"/v1/a"_s).reply(200, "{}");
        await(client->_get(u"/a"_s));
        const RecordedRequest request = server->requests().last();
        QVERIFY(!request.hasHeader("X-Injected"));
        // Such a token is not sent at all, so neither the extra header nor Authorization appears.
        QVERIFY(!request.hasHeader("Authorization"));
    }

    void timeLimit_data()
    {
        QTest::addColumn<QByteArray>("verb");
        QTest::newRow("GET") << QByteArray("GET");
        QTest::newRow("POST") << QByteArray("POST");
        QTest::newRow("PATCH") << QByteArray("PATCH");
        QTest::newRow("DELETE") << QByteArray("DELETE");
    }

    void timeLimit()
    {
        QFETCH(QByteArray, verb);
        creds->items[u"lm_token"_s] = u"tok"_s;
        client->timeLimit = 100ms;
        // The late answer would end the session if it were still read.
        server->on(verb, u"/v1/slow"_s).reply(401, R"({"error":"late"})").delay(600ms);

        QString result;
        try {
            if (verb == "GET")
                await(client->_get(u"/slow"_s));
            else if (verb == "POST")
                await(client->_post(u"/slow"_s, {}));
            else if (verb == "PATCH")
                await(client->_patch(u"/slow"_s, {}));
            else
                await(client->_delete(u"/slow"_s));
        } catch (const ApiException& e) {
            result = e.toString();
        }
        // After the 100 ms limit the call fails with status 0 and code timeout, although the
        // request did reach the server.
        QCOMPARE(result, u"ApiException(0, timeout)"_s);
        QCOMPARE(server->requests().size(), 1);

        // Waiting 800 ms lets the 600 ms answer arrive; the unchanged hook count and token show it
        // is ignored.
        QTest::qWait(800);
        QCOMPARE(unauthorizedCalls, 0);
        QCOMPARE(client->token, std::optional<QString>(u"tok"_s));
        QCOMPARE(creds->items.value(u"lm_token"_s), u"tok"_s);
    }

    void putHasNoTimeLimit()
    {
        // The 400 ms answer far exceeds the 50 ms limit, yet PUT still succeeds, so the limit does
        // not apply to it.
        client->timeLimit = 50ms;
        server->on("PUT", u"/v1/class/profile/me"_s).reply(200, R"({"ok":true})").delay(400ms);
        QCOMPARE(outcome([&] { return await(client->_put(u"/class/profile/me"_s, {})); }),
                 u"ok {\"ok\":true}"_s);
    }

    void answerWithinTheLimitIsKept()
    {
        client->timeLimit = 2s;
        // A 100 ms answer inside a 2 s limit is returned normally.
        server->on("GET", u"/v1/a"_s).reply(200, R"({"n":1})").delay(100ms);
        QCOMPARE(outcome([&] { return await(client->_get(u"/a"_s)); }), u"ok {\"n\":1}"_s);
    }

    void connectionFailuresAreNetworkErrors()
    {
        // A refused connection is a NetworkError, not an ApiException.
        makeClient(FakeServer::refusedBaseUrl());
        QCOMPARE(outcome([&] { return await(client->_get(u"/a"_s)); }), u"NetworkError"_s);

        makeClient(server->baseUrl());
        // A connection dropped without an answer is a NetworkError for POST and DELETE alike and
        // does not end the session.
        server->on("POST", u"/v1/drop"_s).drop();
        server->on("DELETE", u"/v1/drop"_s).drop();
        QCOMPARE(outcome([&] { return await(client->_post(u"/drop"_s, {})); }), u"NetworkError"_s);
        QVERIFY_THROWS_EXCEPTION(NetworkError, await(client->_delete(u"/drop"_s)));
        QCOMPARE(unauthorizedCalls, 0);
    }

    void tokenNeverTravelsInClearText_data()
    {
        QTest::addColumn<QString>("base");
        QTest::addColumn<QString>("expected");
        const QString refused = u"NetworkError"_s; // allowed, and nothing listens there
        const QString insecure = u"ApiException(0, insecure_url)"_s;
        // Plain http is refused with insecure_url for any host other than loopback, including
        // names that only begin with loopback text and IPv6 addresses other than ::1.
        QTest::newRow("http remote host") << u"http://api.example.com/v1"_s << insecure;
        QTest::newRow("http private address") << u"http://10.0.0.5:8787/v1"_s << insecure;
        QTest::newRow("http loopback look-alike") << u"http://127.0.0.1.example.com/v1"_s << insecure;
        QTest::newRow("http localhost look-alike") << u"http://localhost.example.com/v1"_s << insecure;
        QTest::newRow("http IPv6 non-loopback") << u"http://[::2]:1/v1"_s << insecure;
        // A scheme other than http or https, or a URL with no host, is bad_url.
        QTest::newRow("other scheme") << u"ftp://127.0.0.1/v1"_s << u"ApiException(0, bad_url)"_s;
        QTest::newRow("no host") << u"/v1"_s << u"ApiException(0, bad_url)"_s;
        // Any 127.x.x.x address, localhost in any letter case, and https are let through; nothing
        // listens on port 1, so these rows end in a NetworkError.
        QTest::newRow("http 127.0.0.0/8") << u"http://127.9.9.9:1/v1"_s << refused;
        QTest::newRow("http localhost") << u"http://LOCALHOST:1/v1"_s << refused;
        QTest::newRow("https loopback") << u"https://127.0.0.1:1/v1"_s << refused;
    }

    void tokenNeverTravelsInClearText()
    {
        QFETCH(QString, base);
        QFETCH(QString, expected);
        // A stored token means any request that did go out would carry the Authorization header.
        creds->items[u"lm_token"_s] = u"tok"_s;
        makeClient(base);
        QCOMPARE(outcome([&] { return await(client->_get(u"/srs/stats"_s)); }), expected);
    }

    void keepAliveReusesTheConnection()
    {
        server->on("GET", u"/v1/a"_s).reply(200, "{}");
        for (int i = 0; i < 3; ++i)
            await(client->_get(u"/a"_s));
        QCOMPARE(server->requests().size(), 3);
        // Three requests made one after another share a single connection.
        QCOMPARE(server->connections(), 1);
    }

    void apiMsgTable_data()
    {
        // kind 3 leaves error empty, so apiMsg also gets a null exception pointer.
        QTest::addColumn<int>("kind"); // 0 ApiException, 1 NetworkError, 2 other, 3 none
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("expected");
        const QString fb = u"Không lưu được từ, thử lại."_s;
        const QString slow = u"Máy chủ phản hồi chậm — kiểm tra mạng rồi thử lại."_s;
        const QString bad = u"Máy chủ trả về dữ liệu không hợp lệ. Thử lại sau ít phút."_s;
        // The codes timeout and bad_response decide the message before the status does; then 401,
        // 413, 502 and 503 have their own texts.
        QTest::newRow("timeout") << 0 << 0 << u"timeout"_s << slow;
        QTest::newRow("timeout code wins over status") << 0 << 503 << u"timeout"_s << slow;
        QTest::newRow("bad response") << 0 << 200 << u"bad_response"_s << bad;
        QTest::newRow("bad response wins over 401") << 0 << 401 << u"bad_response"_s << bad;
        QTest::newRow("401") << 0 << 401 << u"unauthorized"_s << u"Phiên đăng nhập đã hết hạn — đăng nhập lại."_s;
        QTest::newRow("413") << 0 << 413 << u"error"_s
                             << u"Dữ liệu gửi lên quá lớn — chọn vùng nhỏ hơn hoặc thu âm ngắn lại."_s;
        QTest::newRow("502") << 0 << 502 << u"error"_s << u"Dịch vụ AI đang gián đoạn — thử lại sau ít phút."_s;
        QTest::newRow("503") << 0 << 503 << u"error"_s << u"Máy chủ đang bảo trì tính năng này. Thử lại sau."_s;
        // Every other case, including other codes, NetworkError, other exceptions and no
        // exception, returns the fallback passed to apiMsg.
        QTest::newRow("404") << 0 << 404 << u"error"_s << fb;
        QTest::newRow("500 with code") << 0 << 500 << u"db_down"_s << fb;
        QTest::newRow("no_token") << 0 << 500 << u"no_token"_s << fb;
        QTest::newRow("network error") << 1 << 0 << QString() << fb;
        QTest::newRow("other exception") << 2 << 0 << QString() << fb;
        QTest::newRow("no exception") << 3 << 0 << QString() << fb;
    }

    void apiMsgTable()
    {
        QFETCH(int, kind);
        QFETCH(int, status);
        QFETCH(QString, code);
        QFETCH(QString, expected);
        std::exception_ptr error;
        if (kind == 0)
            error = std::make_exception_ptr(ApiException(status, code));
        else if (kind == 1)
            error = std::make_exception_ptr(NetworkError(QNetworkReply::HostNotFoundError, u"x"_s));
        else if (kind == 2)
            error = std::make_exception_ptr(std::runtime_error("x"));
        QCOMPARE(apiMsg(error, u"Không lưu được từ, thử lại."_s), expected);
    }

    void exceptionText()
    {
        const ApiException e(404, u"error"_s);
        QCOMPARE(e.toString(), u"ApiException(404, error)"_s);
        // what() returns the same text as toString, as a byte string.
        QCOMPARE(QByteArray(e.what()), QByteArray("ApiException(404, error)"));
    }

    void sharedInstanceFromSettingsAndRegistry()
    {
        auto store = std::make_shared<MemoryCredentialStore>();
        auto preferences = std::make_shared<MemoryPreferenceStore>();
        // The stores registered here are the ones the shared instance must pick up.
        platform::registry().provide<platform::CredentialStore>(store, u"credentials"_s);
        platform::registry().provide<platform::PreferenceStore>(preferences, u"preferences"_s);
        // The base URL comes from the LUMO_API_BASE_URL environment variable, set here to the fake
        // server.
        qputenv("LUMO_API_BASE_URL", server->baseUrl().toUtf8());

        Api& shared = api();
        // api() hands back the same object on each call.
        QCOMPARE(&api(), &shared);
        QCOMPARE(shared.baseUrl, server->baseUrl());
        QCOMPARE(shared.storage.get(), store.get());
        QCOMPARE(shared.preferences.get(), preferences.get());
        // Clearing the registry keeps these stores out of later tests.
        platform::registry().clear();
    }
};

QTEST_MAIN(ApiTransportTest)
#include "api_transport_test.moc"
