// Every endpoint operation against a loopback server: the request it sends
// (method, path and query, body) and what it hands back from the answer.

#include "api.h"
#include "support/await.h"
#include "support/fake_server.h"
#include "support/fake_services.h"

#include <QJsonDocument>
#include <QTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace std::chrono_literals;
using namespace lumo;
using namespace lumo::test;

namespace {

using Call = std::function<QCoro::Task<QString>(Api&)>;

// Objects are printed as compact JSON. Every other value goes through toArray, which gives an
// empty array for a non-array, so a scalar would print as "[]".
QString compact(const QJsonValue& v)
{
    if (v.isObject())
        return QString::fromUtf8(QJsonDocument(v.toObject()).toJson(QJsonDocument::Compact));
    return QString::fromUtf8(QJsonDocument(v.toArray()).toJson(QJsonDocument::Compact));
}

// What an operation handed back, as comparable text.
template <typename T>
QCoro::Task<QString> shown(QCoro::Task<T> task)
{
    // A void operation is still awaited, so its errors propagate, and then it reads "nothing".
    // This lets void and value operations share one result column.
    if constexpr (std::is_void_v<T>) {
        co_await task;
        co_return u"nothing"_s;
    } else {
        // The awaited value must convert to QJsonValue; object and array results print in compact
        // form.
        co_return compact(co_await task);
    }
}

// Runs the call to completion through `await`. ApiException becomes its text, such as
// "ApiException(403, not_member)", and JsonTypeError becomes a fixed word. Any other exception
// propagates and fails the test.
QString outcome(Api& client, const Call& call)
{
    try {
        return await(call(client));
    } catch (const ApiException& e) {
        return e.toString();
    } catch (const JsonTypeError&) {
        return u"JsonTypeError"_s;
    }
}

// Parses a literal. Text that is not a JSON object or array gives an empty object or array.
QJsonObject obj(const char* json) { return QJsonDocument::fromJson(json).object(); }
QJsonArray arr(const char* json) { return QJsonDocument::fromJson(json).array(); }

} // namespace

// Lets a std::function travel as a QTest data column.
Q_DECLARE_METATYPE(Call)

class ApiCatalogueTest : public QObject {
    Q_OBJECT

    std::unique_ptr<FakeServer> server;
    // Seeded by init with lm_token "tok", so every request from a fresh client carries "Bearer
    // tok". Sign-in tests read it back to see what was stored.
    std::shared_ptr<MemoryCredentialStore> creds;
    // Built after the server because it takes the server's base URL.
    std::unique_ptr<Api> client;

private Q_SLOTS:
    void init()
    {
        server = std::make_unique<FakeServer>();
        creds = std::make_shared<MemoryCredentialStore>();
        creds->items[u"lm_token"_s] = u"tok"_s;
        client = std::make_unique<Api>(server->baseUrl(), creds, std::make_shared<MemoryPreferenceStore>());
    }

    void cleanup()
    {
        // The client goes before the server it points at.
        client.reset();
        server.reset();
    }

    // Each row gives an operation, the method and the path under /v1 with its query, the expected
    // JSON body (empty for none), the server's answer and the text `outcome` should give.
    void requestShapes_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");     // under /v1, with the query
        QTest::addColumn<QByteArray>("sent");  // expected JSON body; empty: none
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");

        // `same` is `payload` in compact form; rows whose operation returns the whole answer
        // expect it unchanged.
        const QByteArray payload = R"({"id":"x1","n":2})";
        const QString same = u"{\"id\":\"x1\",\"n\":2}"_s;
        // Captures by reference only to push a row, and it runs inside this data function.
        auto row = [&](const char* name, Call call, const char* method, const QString& path,
                       const QByteArray& sent, const QByteArray& answer, const QString& result) {
            QTest::newRow(name) << call << QByteArray(method) << path << sent << answer << result;
        };

        // Account
        row("getProfile", [](Api& a) { return shown(a.getProfile()); }, "GET", u"/class/profile/me"_s, {},
            R"({"profile":{"fullName":"An"},"other":1})", u"{\"fullName\":\"An\"}"_s);
        // The body is sent as given, and the answer is ignored because the operation returns
        // nothing.
        row("saveProfile", [](Api& a) { return shown(a.saveProfile(obj(R"({"fullName":"An","age":9})"))); },
            "PUT", u"/class/profile/me"_s, R"({"fullName":"An","age":9})", payload, u"nothing"_s);
        row("getSettings", [](Api& a) { return shown(a.getSettings()); }, "GET", u"/settings"_s, {}, payload, same);
        row("patchSettings", [](Api& a) { return shown(a.patchSettings(obj(R"({"preferredEngine":"google"})"))); },
            "PATCH", u"/settings"_s, R"({"preferredEngine":"google"})", payload, same);

        // Translation and vocabulary
        row("translate", [](Api& a) { return shown(a.translate(u"run"_s, u"word"_s)); }, "POST", u"/translate"_s,
            R"({"text":"run","mode":"word"})", payload, same);
        // The client adds translateTo "vi" next to the image.
        row("ocr", [](Api& a) { return shown(a.ocr(u"data:image/png;base64,AAAA"_s)); }, "POST", u"/ocr"_s,
            R"({"imageBase64":"data:image/png;base64,AAAA","translateTo":"vi"})", payload, same);
        // The query is fixed at limit=200, and only the items array is returned; "total" is
        // dropped.
        row("vocab", [](Api& a) { return shown(a.vocab()); }, "GET", u"/vocab?limit=200"_s, {},
            R"({"items":[{"id":1}],"total":1})", u"[{\"id\":1}]"_s);
        row("saveVocab",
            [](Api& a) { return shown(a.saveVocab(obj(R"({"term":"run","meaningVi":"chạy","ipa":"","sourceType":"manual"})"))); },
            "POST", u"/vocab"_s, R"({"term":"run","meaningVi":"chạy","ipa":"","sourceType":"manual"})", payload, same);
        // An empty answer is accepted for this void operation.
        row("deleteVocab", [](Api& a) { return shown(a.deleteVocab(u"42"_s)); }, "DELETE", u"/vocab/42"_s, {},
            {}, u"nothing"_s);
        // The id is encoded as one path segment: "/" becomes %2F, "?" becomes %3F and "#" becomes
        // %23. The dots stay, but they sit inside a segment and cannot climb the path.
        row("deleteVocab, id kept in its segment", [](Api& a) { return shown(a.deleteVocab(u"a/../b?c#d"_s)); },
            "DELETE", u"/vocab/a%2F..%2Fb%3Fc%23d"_s, {}, {}, u"nothing"_s);
        // A space in the query value is sent as "+".
        row("dictLookup, two words", [](Api& a) { return shown(a.dictLookup(u"look up"_s)); }, "GET",
            u"/dictionary/lookup?word=look+up"_s, {}, payload, same);
        // Every reserved character is percent-encoded in the query value, "%" included (%25), so
        // "+" becomes %2B and is not read as a space.
        row("dictLookup, reserved characters", [](Api& a) { return shown(a.dictLookup(u"a&b=c+d/e?f#g%"_s)); },
            "GET", u"/dictionary/lookup?word=a%26b%3Dc%2Bd%2Fe%3Ff%23g%25"_s, {}, payload, same);
        // é is encoded from its UTF-8 bytes (%C3%A9), and richVi=1 follows the word.
        row("dictLookupRich", [](Api& a) { return shown(a.dictLookupRich(u"café au lait"_s)); }, "GET",
            u"/dictionary/lookup?word=caf%C3%A9+au+lait&richVi=1"_s, {}, payload, same);
        row("pronounce", [](Api& a) { return shown(a.pronounce(u"I run"_s, u"i run"_s)); }, "POST",
            u"/pronounce"_s, R"({"target":"I run","transcript":"i run"})", payload, same);

        // Review and practice
        row("stats", [](Api& a) { return shown(a.stats()); }, "GET", u"/srs/stats"_s, {}, payload, same);
        // Limit 50; only the "cards" array is returned.
        row("dueCards", [](Api& a) { return shown(a.dueCards()); }, "GET", u"/srs/due?limit=50"_s, {},
            R"({"cards":[{"id":"c1"}]})", u"[{\"id\":\"c1\"}]"_s);
        row("review", [](Api& a) { return shown(a.review(u"c1"_s, u"hard"_s)); }, "POST", u"/srs/c1/review"_s,
            R"({"grade":"hard"})", payload, same);
        // limit=10 is always sent. level and skill follow only when non-empty, level first, as the
        // next three rows show.
        row("exercises, all skills", [](Api& a) { return shown(a.exercises({}, {})); }, "GET",
            u"/content/exercises?limit=10"_s, {}, R"({"items":[1,2]})", u"[1,2]"_s);
        row("exercises, level and skill", [](Api& a) { return shown(a.exercises(u"B1"_s, u"listening"_s)); },
            "GET", u"/content/exercises?limit=10&level=B1&skill=listening"_s, {}, R"({"items":[]})", u"[]"_s);
        row("exercises, level only", [](Api& a) { return shown(a.exercises(u"A2"_s, {})); }, "GET",
            u"/content/exercises?limit=10&level=A2"_s, {}, R"({"items":[]})", u"[]"_s);
        row("exercises, skill only", [](Api& a) { return shown(a.exercises({}, u"grammar"_s)); }, "GET",
            u"/content/exercises?limit=10&skill=grammar"_s, {}, R"({"items":[]})", u"[]"_s);
        row("grammar", [](Api& a) { return shown(a.grammar(u"He go"_s)); }, "POST", u"/ai/grammar"_s,
            R"({"text":"He go"})", payload, same);
        // The topic is always "daily life". "voice" is present only when true; the row without
        // voice has no such key at all.
        row("tutor with voice",
            [](Api& a) { return shown(a.tutor(arr(R"([{"role":"user","content":"Hi"}])"), true)); }, "POST",
            u"/ai/tutor"_s, R"({"history":[{"role":"user","content":"Hi"}],"topic":"daily life","voice":true})",
            payload, same);
        row("tutor without voice", [](Api& a) { return shown(a.tutor({}, false)); }, "POST", u"/ai/tutor"_s,
            R"({"history":[],"topic":"daily life"})", payload, same);

        // Exams, classes and courses
        row("examList", [](Api& a) { return shown(a.examList(u"ielts"_s)); }, "GET", u"/exams?type=ielts"_s, {},
            R"({"papers":[{"id":"p"}]})", u"[{\"id\":\"p\"}]"_s);
        // The body must be an empty JSON object; an empty body would fail the comparison against
        // "{}".
        row("examStart", [](Api& a) { return shown(a.examStart(u"p7"_s)); }, "POST", u"/exams/p7/start"_s, "{}",
            payload, same);
        // The answers object is wrapped under an "answers" key.
        row("examSubmit", [](Api& a) { return shown(a.examSubmit(u"at3"_s, obj(R"({"q1":"A","q2":""})"))); },
            "POST", u"/exams/attempt/at3/submit"_s, R"({"answers":{"q1":"A","q2":""}})", payload, same);
        row("classesMine", [](Api& a) { return shown(a.classesMine()); }, "GET", u"/class/mine"_s, {}, payload,
            same);
        row("classJoin", [](Api& a) { return shown(a.classJoin(u"ABC123"_s)); }, "POST", u"/class/join"_s,
            R"({"code":"ABC123"})", payload, same);
        row("classDetail", [](Api& a) { return shown(a.classDetail(u"9"_s)); }, "GET", u"/class/9"_s, {}, payload,
            same);
        row("classMaterials", [](Api& a) { return shown(a.classMaterials(u"9"_s)); }, "GET",
            u"/class/9/materials"_s, {}, R"({"materials":[{"t":1}]})", u"[{\"t\":1}]"_s);
        row("classTests", [](Api& a) { return shown(a.classTests(u"9"_s)); }, "GET", u"/class/9/tests"_s, {},
            payload, same);
        row("classTestGet", [](Api& a) { return shown(a.classTestGet(u"t5"_s)); }, "GET", u"/class/test/t5"_s, {},
            payload, same);
        row("classTestSubmit",
            [](Api& a) {
                // Here the answers are an array of question and answer pairs, wrapped the same
                // way.
                return shown(a.classTestSubmit(u"t5"_s, arr(R"([{"questionId":"q1","answer":""}])")));
            },
            "POST", u"/class/test/t5/submit"_s, R"({"answers":[{"questionId":"q1","answer":""}]})", payload, same);
        row("courseCatalog", [](Api& a) { return shown(a.courseCatalog()); }, "GET", u"/course/catalog"_s, {},
            R"({"courses":[]})", u"[]"_s);
        // Posts "{}" like examStart.
        row("courseEnroll", [](Api& a) { return shown(a.courseEnroll(u"c2"_s)); }, "POST", u"/course/c2/enroll"_s,
            "{}", payload, same);
        row("courseDetail", [](Api& a) { return shown(a.courseDetail(u"c2"_s)); }, "GET", u"/course/c2"_s, {},
            payload, same);
        row("courseCertificate", [](Api& a) { return shown(a.courseCertificate(u"c2"_s)); }, "GET",
            u"/course/c2/certificate"_s, {}, payload, same);
        row("courseLesson", [](Api& a) { return shown(a.courseLesson(u"l4"_s)); }, "GET", u"/course/lesson/l4"_s, {},
            payload, same);
        row("courseComments", [](Api& a) { return shown(a.courseComments(u"l4"_s)); }, "GET",
            u"/course/lesson/l4/comments"_s, {}, R"({"comments":[{"body":"x"}]})", u"[{\"body\":\"x\"}]"_s);
        // The answer is ignored; posting a comment returns nothing.
        row("coursePostComment", [](Api& a) { return shown(a.coursePostComment(u"l4"_s, u"Hay quá"_s)); }, "POST",
            u"/course/lesson/l4/comments"_s, R"({"body":"Hay quá"})", payload, u"nothing"_s);

        // Speaking device
        row("devicesMine", [](Api& a) { return shown(a.devicesMine()); }, "GET", u"/xiaozhi/device/mine"_s, {},
            R"({"devices":[{"deviceId":"d1"}]})", u"[{\"deviceId\":\"d1\"}]"_s);
        row("deviceBind", [](Api& a) { return shown(a.deviceBind(u"123456"_s)); }, "POST",
            u"/xiaozhi/device/bind"_s, R"({"code":"123456"})", payload, same);
        // Unbinding returns nothing even though the server answers with an object.
        row("deviceUnbind", [](Api& a) { return shown(a.deviceUnbind(u"d1"_s)); }, "POST",
            u"/xiaozhi/device/unbind"_s, R"({"deviceId":"d1"})", payload, u"nothing"_s);
    }

    // Exactly one request must go out, with the row's method and full path and the stored token as
    // a bearer header. Bodies are compared as parsed JSON, so key order and spacing do not matter.
    void requestShapes()
    {
        QFETCH(Call, call);
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, sent);
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);

        server->on(method, u"/v1"_s + path).reply(200, answer);
        QCOMPARE(outcome(*client, call), result);
        QCOMPARE(server->requests().size(), 1);
        const RecordedRequest& request = server->requests().first();
        QCOMPARE(request.method, method);
        QCOMPARE(request.path, u"/v1"_s + path);
        QCOMPARE(request.header("Authorization"), QByteArray("Bearer tok"));
        if (sent.isEmpty())
            QVERIFY(request.body.isEmpty());
        else
            QCOMPARE(QJsonDocument::fromJson(request.body), QJsonDocument::fromJson(sent));
    }

    // The code is sent only when non-empty; register never sends one.
    void accountRequests_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<bool>("registering");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("login with code") << u"123456"_s << false << u"/v1/auth/login"_s
                                         << QByteArray(R"({"email":"a@b.vn","password":"pw","code":"123456"})");
        QTest::newRow("login without code") << QString() << false << u"/v1/auth/login"_s
                                            << QByteArray(R"({"email":"a@b.vn","password":"pw"})");
        QTest::newRow("register") << QString() << true << u"/v1/auth/register"_s
                                  << QByteArray(R"({"email":"a@b.vn","password":"pw"})");
    }

    void accountRequests()
    {
        QFETCH(QString, code);
        QFETCH(bool, registering);
        QFETCH(QString, path);
        QFETCH(QByteArray, sent);
        // With no stored token the request carries no Authorization header, as checked below.
        creds->items.clear();
        server->on("POST", path).reply(200, R"({"accessToken":"fresh","user":{}})");
        if (registering)
            await(client->registerAccount(u"a@b.vn"_s, u"pw"_s));
        else
            await(client->login(u"a@b.vn"_s, u"pw"_s, code));

        const RecordedRequest request = server->requests().last();
        QVERIFY(!request.hasHeader("Authorization"));
        QCOMPARE(QJsonDocument::fromJson(request.body), QJsonDocument::fromJson(sent));
        // A successful sign-in stores the token under lm_token and also sets it on the client.
        QCOMPARE(creds->items.value(u"lm_token"_s), u"fresh"_s);
        QCOMPARE(client->token, std::optional<QString>(u"fresh"_s));

        // Signed in from now on.
        server->on("GET", u"/v1/srs/stats"_s).reply(200, "{}");
        // Later calls use the new token at once.
        await(client->stats());
        QCOMPARE(server->requests().last().header("Authorization"), QByteArray("Bearer fresh"));
    }

    // A missing, empty, non-string or null accessToken, an empty answer, an array answer and a
    // token containing a line break or a space are all treated as no token.
    void signInWithoutTokenKeepsThePreviousState_data()
    {
        QTest::addColumn<QByteArray>("answer");
        QTest::newRow("no accessToken") << QByteArray(R"({"user":{}})");
        QTest::newRow("empty accessToken") << QByteArray(R"({"accessToken":""})");
        QTest::newRow("numeric accessToken") << QByteArray(R"({"accessToken":12})");
        QTest::newRow("null accessToken") << QByteArray(R"({"accessToken":null})");
        QTest::newRow("empty answer") << QByteArray();
        QTest::newRow("array answer") << QByteArray(R"(["tok"])");
        QTest::newRow("line break in accessToken") << QByteArray(R"({"accessToken":"t\r\nX-Injected: 1"})");
        QTest::newRow("space in accessToken") << QByteArray(R"({"accessToken":"t u"})");
    }

    void signInWithoutTokenKeepsThePreviousState()
    {
        QFETCH(QByteArray, answer);
        server->on("POST", u"/v1/auth/login"_s).reply(200, answer);
        server->on("POST", u"/v1/auth/register"_s).reply(200, answer);
        const Call login = [](Api& a) { return shown(a.login(u"a@b.vn"_s, u"pw"_s)); };
        const Call reg = [](Api& a) { return shown(a.registerAccount(u"a@b.vn"_s, u"pw"_s)); };
        // A 200 answer without a usable token becomes ApiException(500, no_token) for both login
        // and register.
        QCOMPARE(outcome(*client, login), u"ApiException(500, no_token)"_s);
        QCOMPARE(outcome(*client, reg), u"ApiException(500, no_token)"_s);
        // The earlier token "tok" stays in the store and on the client.
        QCOMPARE(creds->items.value(u"lm_token"_s), u"tok"_s);
        QCOMPARE(client->token, std::optional<QString>(u"tok"_s));
    }

    void signInErrorsPassThrough()
    {
        server->on("POST", u"/v1/auth/login"_s).reply(401, R"({"error":"2fa_required"})");
        const Call login = [](Api& a) { return shown(a.login(u"a@b.vn"_s, u"pw"_s)); };
        // The server's status and error code reach the caller unchanged.
        QCOMPARE(outcome(*client, login), u"ApiException(401, 2fa_required)"_s);
    }

    // Shows how each result kind treats a missing, null or wrong-type field. Required lists
    // (vocab, due, catalog) fail on any of these. Optional lists (exams, exercises) give "[]" on
    // missing or null but still fail on a wrong type. The profile gives "{}" when missing or null.
    // Object results give "{}" for an empty answer and fail for arrays or scalars.
    void resultKinds_data()
    {
        QTest::addColumn<Call>("call");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QString>("result");
        const Call vocab = [](Api& a) { return shown(a.vocab()); };
        const Call due = [](Api& a) { return shown(a.dueCards()); };
        const Call exams = [](Api& a) { return shown(a.examList(u"toeic"_s)); };
        const Call drills = [](Api& a) { return shown(a.exercises({}, {})); };
        const Call profile = [](Api& a) { return shown(a.getProfile()); };
        const Call stats = [](Api& a) { return shown(a.stats()); };
        const Call catalog = [](Api& a) { return shown(a.courseCatalog()); };
        const Call comment = [](Api& a) { return shown(a.coursePostComment(u"l"_s, u"x"_s)); };
        const QString type = u"JsonTypeError"_s;

        QTest::newRow("list: missing") << due << u"/v1/srs/due"_s << QByteArray(R"({"total":0})") << type;
        QTest::newRow("list: not an array") << vocab << u"/v1/vocab"_s << QByteArray(R"({"items":{}})") << type;
        QTest::newRow("list: null") << vocab << u"/v1/vocab"_s << QByteArray(R"({"items":null})") << type;
        // The whole answer is an array where an object holding "courses" is expected.
        QTest::newRow("list: answer is an array") << catalog << u"/v1/course/catalog"_s << QByteArray("[]") << type;
        QTest::newRow("list or empty: missing") << exams << u"/v1/exams"_s << QByteArray("{}") << u"[]"_s;
        QTest::newRow("list or empty: null") << drills << u"/v1/content/exercises"_s
                                             << QByteArray(R"({"items":null})") << u"[]"_s;
        QTest::newRow("list or empty: not an array")
            << exams << u"/v1/exams"_s << QByteArray(R"({"papers":"x"})") << type;
        QTest::newRow("profile missing") << profile << u"/v1/class/profile/me"_s << QByteArray("{}") << u"{}"_s;
        QTest::newRow("profile null") << profile << u"/v1/class/profile/me"_s
                                      << QByteArray(R"({"profile":null})") << u"{}"_s;
        QTest::newRow("profile not an object") << profile << u"/v1/class/profile/me"_s
                                               << QByteArray(R"({"profile":[1]})") << type;
        QTest::newRow("object: array answer") << stats << u"/v1/srs/stats"_s << QByteArray("[1]") << type;
        QTest::newRow("object: scalar answer") << stats << u"/v1/srs/stats"_s << QByteArray("true") << type;
        QTest::newRow("object: empty answer") << stats << u"/v1/srs/stats"_s << QByteArray() << u"{}"_s;
        // A void operation still parses the answer: a body that is not JSON becomes
        // ApiException(200, bad_response).
        QTest::newRow("nothing: still checked")
            << comment << u"/v1/course/lesson/l/comments"_s << QByteArray("oops") << u"ApiException(200, bad_response)"_s;
    }

    void resultKinds()
    {
        QFETCH(Call, call);
        QFETCH(QString, path);
        QFETCH(QByteArray, answer);
        QFETCH(QString, result);
        // Only the comment row posts under /v1/course/lesson; every other row here is a GET.
        server->on(path.startsWith(u"/v1/course/lesson"_s) ? "POST" : "GET", path).reply(200, answer);
        QCOMPARE(outcome(*client, call), result);
    }

    void errorsPassThrough()
    {
        // Error status and code pass through unchanged, for GET and POST alike.
        server->on("GET", u"/v1/class/9"_s).reply(403, R"({"error":"not_member"})");
        server->on("POST", u"/v1/class/join"_s).reply(409, R"({"error":"class_full"})");
        QCOMPARE(outcome(*client, [](Api& a) { return shown(a.classDetail(u"9"_s)); }),
                 u"ApiException(403, not_member)"_s);
        QCOMPARE(outcome(*client, [](Api& a) { return shown(a.classJoin(u"X"_s)); }),
                 u"ApiException(409, class_full)"_s);
    }

    // ".", ".." and an empty id would not stay a single segment of their own.
    void identifiersThatWouldLeaveTheirSegment_data()
    {
        QTest::addColumn<QString>("id");
        QTest::newRow("dot dot") << u".."_s;
        QTest::newRow("dot") << u"."_s;
        QTest::newRow("empty") << QString();
    }

    void identifiersThatWouldLeaveTheirSegment()
    {
        QFETCH(QString, id);
        // Rejected before any request, with status 0 and invalid_id, for both deleteVocab and
        // courseDetail.
        QCOMPARE(outcome(*client, [id](Api& a) { return shown(a.deleteVocab(id)); }),
                 u"ApiException(0, invalid_id)"_s);
        QCOMPARE(outcome(*client, [id](Api& a) { return shown(a.courseDetail(id)); }),
                 u"ApiException(0, invalid_id)"_s);
        QVERIFY(server->requests().isEmpty());
    }

    void onlyTheProfileSaveWaitsPastTheLimit()
    {
        // Both replies are delayed 400 ms against a 100 ms limit. The save still completes with
        // "nothing", while the profile read fails with status 0 and timeout.
        client->timeLimit = 100ms;
        server->on("PUT", u"/v1/class/profile/me"_s).reply(200, "{}").delay(400ms);
        server->on("GET", u"/v1/class/profile/me"_s).reply(200, "{}").delay(400ms);
        QCOMPARE(outcome(*client, [](Api& a) { return shown(a.saveProfile({})); }), u"nothing"_s);
        QCOMPARE(outcome(*client, [](Api& a) { return shown(a.getProfile()); }), u"ApiException(0, timeout)"_s);
    }
};

QTEST_MAIN(ApiCatalogueTest)
#include "api_catalogue_test.moc"
