/*
 * Drives the HTTP layer over real sockets and also calls its parts directly. It covers routing,
 * status codes and error bodies, body limits, access and error logging, keep-alive and pipelining,
 * the heavy lane, JSON depth, and query and listen-address parsing. Fixture tests derive from
 * test::ServerTest, adjust AppConfig in configure, and reach the running app through client(),
 * app(), db(), registerUser() and logLines(). The other tests build their own http::Router and
 * http::HttpServer from ServerOptions, start it, talk to server.port() through test::HttpClient,
 * and stop it. test::RawConnection is used where a test must control how bytes are split across
 * writes.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <mutex>
#include <thread>

#include <future>

#include "http/json_body.h"
#include "http/router.h"
#include "http/server.h"
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::Json;

namespace {

// Lowers the body limit to 4096 bytes so that the size tests can cross it with small payloads.
class HttpTest : public test::ServerTest {
protected:
    void configure(AppConfig& config) override { config.maxBodyBytes = 4096; }
};

TEST_F(HttpTest, HealthAnswersOkAsUtf8Json) {
    const auto r = client().get("/v1/health");
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.header("content-type"), "application/json; charset=utf-8");
    EXPECT_EQ(r.json(), Json({{"ok", true}}));
}

TEST_F(HttpTest, UnknownPathIs404AndWrongMethodIs405) {
    auto r = client().get("/v1/no-such-thing");
    EXPECT_EQ(r.status, 404);
    EXPECT_EQ(r.json(), Json({{"error", "not_found"}}));
    EXPECT_EQ(client().get("/health").status, 404);  // routes live under /v1

    r = client().del("/v1/health");
    EXPECT_EQ(r.status, 405);
    EXPECT_EQ(r.json(), Json({{"error", "method_not_allowed"}}));
    // The 405 answer lists in Allow the methods the path does accept, and only GET is registered
    // for /v1/health.
    EXPECT_EQ(r.header("allow"), "GET");
}

TEST_F(HttpTest, MalformedBodiesAre400) {
    // Each body fails a different way: incomplete JSON, not JSON, a top-level array or string
    // instead of an object, empty, a number for email, no password, and a null email. Every one
    // must get the same generic error.
    for (const std::string body : {"{", "not json", "[1,2]", "\"text\"", "", "{\"email\": 5, \"password\": \"x\"}",
                                   "{\"email\": \"a@b.cc\"}", "{\"email\": null, \"password\": \"secret1\"}"}) {
        const auto r = client().request("POST", "/v1/auth/register", body);
        EXPECT_EQ(r.status, 400) << body;
        EXPECT_EQ(r.json(), Json({{"error", "bad_request"}})) << body;
    }
}

TEST_F(HttpTest, BodyOverTheLimitIs413) {
    // The wrapping adds 33 bytes, so this body is 5033 bytes, past the 4096 set in configure, and
    // is refused for its size alone.
    const std::string big = "{\"email\":\"" + std::string(5000, 'a') + "\",\"password\":\"secret1\"}";
    const auto r = client().request("POST", "/v1/auth/register", big);
    EXPECT_EQ(r.status, 413);
    EXPECT_EQ(r.json(), Json({{"error", "payload_too_large"}}));
    // Just under the limit is read and judged on its content.
    const std::string fits = "{\"email\":\"" + std::string(3000, 'a') + "\",\"password\":\"secret1\"}";
    // 3000 + 33 = 3033 bytes fits the limit, so the body is parsed and its run of 'a's is refused
    // as an email.
    EXPECT_EQ(client().request("POST", "/v1/auth/register", fits).json(), Json({{"error", "invalid_email"}}));
}

TEST_F(HttpTest, FarOversizedBodyIsRefusedAndServerKeepsServing) {
    const auto r = client().request("POST", "/v1/auth/register", std::string(2'000'000, 'x'));
    // Either a 413 or status 0 is accepted here; what matters is the health check after it.
    EXPECT_TRUE(r.status == 0 || r.status == 413) << r.status;
    EXPECT_EQ(client().get("/v1/health").status, 200);
}

TEST_F(HttpTest, AccessLogKeepsQueryKeysButNoSecrets) {
    const auto token = registerUser("log@example.com", "hunter22secret");
    // The log may keep the parameter names word and limit but never their values.
    client().get("/v1/settings?word=privateword&limit=5", token);
    // A secret sent as a bare query item has no "=" to cut it from.
    client().get("/v1/settings?" + token + "&limit", token);
    // A bare numeric item must not reach the log either; only its absence is checked, not the form
    // it is logged in.
    client().get("/v1/settings?492817", token);
    const auto lines = logLines();
    ASSERT_GE(lines.size(), 2u);
    bool sawSettings = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("hunter22secret"), std::string::npos) << line;
        EXPECT_EQ(line.find("privateword"), std::string::npos) << line;
        EXPECT_EQ(line.find("492817"), std::string::npos) << line;
        // Matches the line for the first settings request: values cut, keys kept, followed by the
        // status.
        if (line.rfind("GET /v1/settings?word&limit 200 ", 0) == 0) sawSettings = true;
    }
    EXPECT_TRUE(sawSettings);
    // The bare token item shows as "…" in the log, while the valueless limit key stays as it is.
    EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                           [](const std::string& l) { return l.rfind("GET /v1/settings?…&limit 200 ", 0) == 0; }),
              lines.end());
    // The first line is registerUser's sign-up, logged by path alone, so the password in its body
    // never appears.
    EXPECT_EQ(lines.front().rfind("POST /v1/auth/register 200 ", 0), 0u) << lines.front();
}

TEST_F(HttpTest, DatabaseErrorsAreLoggedWithoutTheValuesSent) {
    const std::string secret = "sk-live-7f3a9c2e1b5d";
    // Storing the secret first means that a second insert with the same k breaks the unique
    // constraint.
    db().write([&](soci::session& s) {
        s << "create table log_probe (k text unique, n bigint)";
        s << "insert into log_probe (k, n) values (:k, 1)", soci::use(secret);
    });
    http::Router router;
    // Builds a handler that runs the given SQL with the secret bound to its one placeholder. If
    // the write throws, the exception leaves the handler and the server answers 500.
    auto failing = [this, secret](const char* sql) {
        return [this, secret, sql](const http::Request&) {
            db().write([&](soci::session& s) { s << sql, soci::use(secret); });
            return http::Response::ok();
        };
    };
    // The key again (unique violation), and the key where a number belongs (rejected by PostgreSQL).
    router.post("/v1/duplicate", failing("insert into log_probe (k, n) values (:k, 2)"));
    // Binds the text secret to the bigint column n, so the database refuses the value, and its
    // error must not echo it.
    router.post("/v1/mistyped", failing("insert into log_probe (k, n) values ('other', :n)"));
    std::mutex mutex;
    std::vector<std::string> lines;
    http::ServerOptions options;
    options.port = 0;
    options.threads = 1;
    // Server threads may call this sink, so appends to lines are guarded, and lines is only read
    // after stop.
    options.log = [&](const std::string& line) {
        std::lock_guard lock(mutex);
        lines.push_back(line);
    };
    http::HttpServer server(router, options);
    server.start();
    const test::HttpClient local(server.port());
    EXPECT_EQ(local.post("/v1/duplicate", Json::object()).status, 500);
    // Only the log of this request matters; its status is not checked.
    local.post("/v1/mistyped", Json::object());
    server.stop();

    bool sawError = false;
    for (const auto& line : lines) {
        EXPECT_EQ(line.find(secret), std::string::npos) << line;
        // Each entry must be a single line, even where the driver's message spans several.
        EXPECT_EQ(line.find('\n'), std::string::npos) << line;
        std::string lower = line;
        // Lower-cased so that "unique" matches however the driver capitalises its message.
        std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
        if (lower.rfind("internal error: ", 0) == 0 && lower.find("unique") != std::string::npos) sawError = true;
    }
    EXPECT_TRUE(sawError) << "the log should still say what failed";
}

TEST_F(HttpTest, ConcurrentWritersAllSucceed) {
    // Writers on separate connections must queue, not fail with a locked database.
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // 6 threads each register 5 users, so 30 users in all.
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 5; ++i) {
                const auto email = "u" + std::to_string(t) + "_" + std::to_string(i) + "@example.com";
                const auto r = client().post("/v1/auth/register", {{"email", email}, {"password", "secret1"}});
                // A registration counts only if it succeeds and the returned token then opens
                // settings, so the total must be exactly 30.
                if (r.status == 200 && client().get("/v1/settings", r.json().value("accessToken", "")).status == 200)
                    ++ok;
            }
        });
    for (auto& th : threads) th.join();
    EXPECT_EQ(ok.load(), 30);
}

// Default limits: bodies up to 64 KB are ordinary here. Run with one request read ahead (each
// answer frees the only slot) and with the default.
class KeepAliveTest : public test::ServerTest, public ::testing::WithParamInterface<std::size_t> {
protected:
    // The read-ahead limit comes from the parameter, 1 or 16.
    void configure(AppConfig& config) override { config.maxPipelined = GetParam(); }
};
INSTANTIATE_TEST_SUITE_P(ReadAhead, KeepAliveTest, ::testing::Values(1u, 16u));

// Fills *body to exactly bodyBytes bytes and returns only the request headers, which carry the
// matching Content-Length. The opening text is 25 bytes, so for 2048 the body is 25 + 2022 spaces
// + "}". bodyBytes must be at least open.size() + 1.
std::string settingsPatch(const std::string& token, std::size_t bodyBytes, std::string* body) {
    const std::string open = "{\"preferredEngine\":\"auto\"";
    *body = open + std::string(bodyBytes - open.size() - 1, ' ') + "}";
    return "PATCH /v1/settings HTTP/1.1\r\nHost: t\r\nAuthorization: Bearer " + token +
           "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body->size()) + "\r\n\r\n";
}

TEST_P(KeepAliveTest, SecondRequestWhoseBodyArrivesLaterIsAnswered) {
    // The body of a kept-alive request comes in later packets than its headers, sometimes
    // behind an earlier request in the same write: its headers must survive the answer to
    // the request before it.
    const auto token = registerUser("keepalive@example.com");
    const std::string health = "GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n";
    // 65536 is the largest body the default limit admits.
    for (const std::size_t size : {2048u, 8192u, 65536u}) {
        test::RawConnection c(app().port());
        for (int i = 0; i < 30; ++i) {
            std::string body;
            const auto head = settingsPatch(token, size, &body);
            // Even rounds send health and the headers in separate writes. Odd rounds send both in
            // one write, so the buffered headers must outlive the answer to health.
            if (i % 2 == 0) {
                c.send(health);
                ASSERT_EQ(c.next().status, 200) << size << " #" << i;
                c.send(head);
            } else {
                c.send(health + head);
                ASSERT_EQ(c.next().status, 200) << size << " #" << i;
            }
            // The pauses push the body, sent in two halves, into packets after the headers.
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            c.send(body.substr(0, body.size() / 2));
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            c.send(body.substr(body.size() / 2));
            const auto r = c.next();
            ASSERT_EQ(r.status, 200) << size << " #" << i << ": " << r.body;
        }
    }
}

TEST_P(KeepAliveTest, PipelinedRequestsAreAllAnsweredInOrder) {
    const std::string login = R"({"email":"nobody@example.com","password":"wrong-password"})";
    // The sign-in is answered from the hashing pool, after the quick ones behind it are ready.
    const std::string batch = "GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"
                              "DELETE /v1/health HTTP/1.1\r\nHost: t\r\n\r\n"
                              "POST /v1/auth/login HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                              "Content-Length: " + std::to_string(login.size()) + "\r\n\r\n" + login +
                              "GET /v1/nothing-here HTTP/1.1\r\nHost: t\r\n\r\n";
    test::RawConnection c(app().port());
    c.send(batch);
    // Answers come back in request order: health, the DELETE refused with 405, the failed sign-in
    // with 401, then the unknown path with 404.
    for (const int status : {200, 405, 401, 404}) EXPECT_EQ(c.next().status, status);

    // More than the connection reads ahead at once.
    std::string many;
    // 40 requests exceed both 1 and 16, so the server must keep reading as its answers go out.
    for (int i = 0; i < 40; ++i) many += "GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\n";
    c.send(many);
    for (int i = 0; i < 40; ++i) ASSERT_EQ(c.next().status, 200) << i;
}

TEST_F(HttpTest, UnparseableRequestsAre400BeforeTheConnectionCloses) {
    // The cases are an unknown method, a header without a colon, a non-numeric Content-Length, a
    // space in the path, and control bytes.
    const char* cases[] = {
        "NOT-A-METHOD /v1/health HTTP/1.1\r\nHost: t\r\n\r\n",
        "GET /v1/health HTTP/1.1\r\nHost: t\r\nNo colon here\r\n\r\n",
        "POST /v1/auth/login HTTP/1.1\r\nHost: t\r\nContent-Length: twelve\r\n\r\n",
        "GET /v1/he alth HTTP/1.1\r\nHost: t\r\n\r\n",
        "\x01\x02\x03\r\n\r\n",
    };
    for (const char* bytes : cases) {
        test::RawConnection c(app().port());
        c.send(bytes);
        const auto r = c.next();
        EXPECT_EQ(r.status, 400) << bytes;
        EXPECT_EQ(r.body, R"({"error":"bad_request"})") << bytes;
        // After answering 400, the server closes the connection instead of trying to
        // resynchronise.
        EXPECT_TRUE(c.closedByServer()) << bytes;
    }
    // Behind a good request on the same connection, in order.
    test::RawConnection c(app().port());
    // GARBAGE follows a valid request in the same write; the valid one is answered first, then the
    // 400.
    c.send("GET /v1/health HTTP/1.1\r\nHost: t\r\n\r\nGARBAGE\r\n\r\n");
    EXPECT_EQ(c.next().status, 200);
    EXPECT_EQ(c.next().status, 400);
    // A new connection is still served after the refused ones.
    EXPECT_EQ(client().get("/v1/health").status, 200);
}

TEST(HeavyLane, SlowWorkNeitherHoldsTheHttpThreadNorQueuesWithoutBound) {
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> entered{0};
    http::Router router;
    router.get("/v1/health", [](const http::Request&) { return http::Response::ok(); });
    router.post("/v1/slow", [&](const http::Request&) {
        ++entered;
        // Holds the only heavy thread until release.set_value below.
        released.wait();
        return http::Response::ok();
    }, http::Lane::heavy);
    http::ServerOptions options;
    options.port = 0;
    // With one heavy thread and a queue of one, a third slow request has nowhere to wait.
    options.threads = 1;  // one HTTP thread: if it waited on the slow work, nothing else would answer
    options.heavyThreads = 1;
    options.heavyQueue = 1;
    http::HttpServer server(router, options);
    server.start();
    const test::HttpClient local(server.port());

    auto first = std::async(std::launch::async, [&] { return local.post("/v1/slow", Json::object()); });
    while (entered.load() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // Of two more, one waits in the queue and the other finds it full.
    std::vector<std::future<test::HttpResponse>> more;
    for (int i = 0; i < 2; ++i)
        more.push_back(std::async(std::launch::async, [&] { return local.post("/v1/slow", Json::object()); }));
    // refusedAt == more.size() means no request is done yet. The loop polls each future for up to
    // 1000 rounds, and the one that finishes while the worker is blocked is the refused one, since
    // the queued one cannot finish.
    std::size_t refusedAt = more.size();
    for (int i = 0; i < 1000 && refusedAt == more.size(); ++i)
        for (std::size_t k = 0; k < more.size(); ++k)
            if (more[k].wait_for(std::chrono::milliseconds(5)) == std::future_status::ready) refusedAt = k;
    ASSERT_LT(refusedAt, more.size());
    const auto refused = more[refusedAt].get();
    EXPECT_EQ(refused.status, 503);
    EXPECT_EQ(refused.json(), Json({{"error", "busy"}}));
    EXPECT_EQ(refused.header("retry-after"), "1");
    // Health is answered while the slow work is blocked, so the HTTP thread was not held.
    EXPECT_EQ(local.get("/v1/health").status, 200);

    release.set_value();
    EXPECT_EQ(first.get().status, 200);
    // With indices 0 and 1, 1 - refusedAt picks the request that waited in the queue.
    EXPECT_EQ(more[1 - refusedAt].get().status, 200);
    // Only the first request and the queued one ran the handler; the refused one never reached it.
    EXPECT_EQ(entered.load(), 2);
    server.stop();
}

TEST(JsonDepth, NestingBeyondTheLimitIsABadRequestNotACrash) {
    // Wraps the literal 1 in depth copies of open and close.
    auto nested = [](int depth, const std::string& open, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        text += "1";
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Arrays nested exactly kMaxJsonDepth deep parse, while objects are checked at kMaxJsonDepth -
    // 1.
    EXPECT_NO_THROW(http::parseJson(nested(http::kMaxJsonDepth, "[", "]")));
    EXPECT_NO_THROW(http::parseJson(nested(http::kMaxJsonDepth - 1, "{\"a\":", "}")));
    EXPECT_THROW(http::parseJson(nested(http::kMaxJsonDepth + 1, "[", "]")), http::BadRequest);
    // 100000 levels must be refused as BadRequest rather than crashing.
    EXPECT_THROW(http::parseJson(nested(100'000, "{\"a\":", "}")), http::BadRequest);
    // Brackets inside strings are text, not depth.
    EXPECT_NO_THROW(http::parseJson("{\"a\":\"" + std::string(1000, '[') + "\"}"));
}

TEST(Router, LiteralSegmentBeatsParameterAndParametersAreDecoded) {
    http::Router router;
    router.get("/v1/class/:id", [](const http::Request& r) { return http::Response::json({{"id", r.param("id")}}); });
    router.get("/v1/class/mine", [](const http::Request&) { return http::Response::json({{"mine", true}}); });
    router.get("/v1/n/:id", [](const http::Request& r) { return http::Response::json({{"n", r.paramId("id")}}); });
    auto call = [&](const std::string& path) {
        http::Request req;
        req.method = "GET";
        req.path = path;
        // No error sink is passed here.
        return router.dispatch(req, nullptr);
    };
    // The literal segment mine wins over :id, whichever is registered first.
    EXPECT_EQ(call("/v1/class/mine").body, Json({{"mine", true}}));
    EXPECT_EQ(call("/v1/class/a%20b").body, Json({{"id", "a b"}}));
    // A malformed percent-escape in a path parameter is a 400.
    EXPECT_EQ(call("/v1/class/%zz").status, 400);
    EXPECT_EQ(call("/v1/n/42").body, Json({{"n", 42}}));
    // A non-numeric value for a numeric parameter gives 404, not 400.
    EXPECT_EQ(call("/v1/n/abc").status, 404);
    // A path missing the parameter segment matches no route.
    EXPECT_EQ(call("/v1/class").status, 404);
}

TEST(Router, RouteRegisteredTwiceIsRefused) {
    http::Router router;
    auto ok = [](const http::Request&) { return http::Response::ok(); };
    router.get("/v1/vocab/:id", ok);
    router.del("/v1/vocab/:id", ok);     // another method
    router.get("/v1/vocab/mine", ok);    // a literal beside the parameter
    // A differently named parameter in the same position and method counts as the same route.
    EXPECT_THROW(router.get("/v1/vocab/:other", ok), std::logic_error);
    EXPECT_THROW(router.del("/v1/vocab/:id", ok), std::logic_error);
}

TEST(Router, UnexpectedExceptionIs500WithoutDetailsInTheAnswer) {
    http::Router router;
    router.get("/v1/boom", [](const http::Request&) -> http::Response { throw std::runtime_error("secret detail"); });
    http::Request req;
    req.method = "GET";
    req.path = "/v1/boom";
    std::string logged;
    // The sink receives the exception's message, while the response keeps only the generic error.
    const auto r = router.dispatch(req, [&](const std::string& what) { logged = what; });
    EXPECT_EQ(r.status, 500);
    EXPECT_EQ(r.body, Json({{"error", "internal"}}));
    EXPECT_EQ(logged, "secret detail");
}

TEST(Query, MalformedEscapesAreRejected) {
    // '+' decodes to a space and %41 to 'A'.
    EXPECT_EQ(http::parseQuery("word=look+up&x=%41"),
              (std::vector<std::pair<std::string, std::string>>{{"word", "look up"}, {"x", "A"}}));
    // An escape cut short after one hex digit throws.
    EXPECT_THROW(http::parseQuery("word=%4"), http::BadRequest);
    // For the log, each query item keeps only its key.
    EXPECT_EQ(http::pathForLog("/v1/d", "word=cat&richVi=1"), "/v1/d?word&richVi");
}

TEST(Listen, ParsesHostAndPort) {
    EXPECT_EQ(http::parseListen("127.0.0.1:8787"), std::make_pair(std::string("127.0.0.1"), std::uint16_t{8787}));
    // The brackets around an IPv6 host are stripped, and port 0 is accepted.
    EXPECT_EQ(http::parseListen("[::1]:0"), std::make_pair(std::string("::1"), std::uint16_t{0}));
    // The cases are a missing host, an empty port, a port above 65535, an empty host, and a port
    // with a non-digit.
    for (const char* bad : {"8787", "host:", "host:99999", ":80", "host:8x"})
        EXPECT_THROW(http::parseListen(bad), std::invalid_argument) << bad;
}

}  // namespace
