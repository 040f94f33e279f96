/*
 * Tests the Google, DeepL and LibreTranslate engine adapters against FakeVendors, checking that
 * every vendor's answers and errors map onto the same Failure kinds and that the requests have the
 * expected shape. A second group starts openssl s_server with a self-signed certificate on
 * loopback and checks that perform() refuses it.
 */
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "support/vendor_fakes.h"
#include "translate/engines.h"
#include "translate/http_client.h"

extern char** environ;

using namespace lumo::server;
using namespace lumo::server::translate;
using lumo::server::test::FakeVendors;
using lumo::server::test::VendorMode;

namespace {

// Shorter than the fake's 2 s Slow delay, so Slow mode shows up as a timeout.
constexpr auto kShortLimit = std::chrono::milliseconds(800);

struct Adapters {
    explicit Adapters(const FakeVendors& f)
        : google(f.url("google"), kShortLimit),
          deepl(f.url("deepl-free"), f.url("deepl-pro"), kShortLimit),
          libre(f.url("libre"), kShortLimit) {}
    GoogleEngine google;
    DeepLEngine deepl;
    LibreTranslateEngine libre;
};

// Returns nullopt on success, storing the translation through text when given, and the Failure
// kind when the engine throws EngineError. Any other exception reaches the test.
std::optional<Failure> failureOf(const RemoteEngine& engine, const std::string& key, std::string* text = nullptr) {
    try {
        auto out = engine.translate("Children are resilient.", key);
        if (text) *text = out;
        return std::nullopt;
    } catch (const EngineError& e) {
        return e.failure();
    }
}

TEST(EngineAdapters, EachVendorsAnswersAndFailuresMapToOneKind) {
    FakeVendors fake;
    fake.libreKey = "lt-key";
    Adapters a(fake);
    struct Case {
        const char* vendor;  // mode switch name
        const RemoteEngine* engine;
        std::string key;
        VendorMode mode;
        std::optional<Failure> expected;
    };
    // Each row sets a mode, translates with a key and expects a Failure or a translation; DeepL
    // rows use either plan's key against the one shared "deepl" mode.
    const Case cases[] = {
        {"google", &a.google, fake.googleKey, VendorMode::Normal, std::nullopt},
        {"google", &a.google, "AIzaWrong", VendorMode::Normal, Failure::KeyRejected},
        {"google", &a.google, fake.googleKey, VendorMode::Quota, Failure::Quota},
        {"google", &a.google, fake.googleKey, VendorMode::Slow, Failure::Unavailable},
        {"google", &a.google, fake.googleKey, VendorMode::Broken, Failure::Unavailable},
        {"deepl", &a.deepl, fake.deeplFreeKey, VendorMode::Normal, std::nullopt},
        {"deepl", &a.deepl, fake.deeplProKey, VendorMode::Normal, std::nullopt},
        {"deepl", &a.deepl, "wrong:fx", VendorMode::Normal, Failure::KeyRejected},
        {"deepl", &a.deepl, fake.deeplFreeKey, VendorMode::Quota, Failure::Quota},
        {"deepl", &a.deepl, fake.deeplProKey, VendorMode::Slow, Failure::Unavailable},
        {"libre", &a.libre, "lt-key", VendorMode::Normal, std::nullopt},
        {"libre", &a.libre, "", VendorMode::Normal, Failure::KeyRejected},
        {"libre", &a.libre, "lt-key", VendorMode::Quota, Failure::Quota},
        {"libre", &a.libre, "lt-key", VendorMode::Slow, Failure::Unavailable},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.vendor) + " key=" + c.key + " mode=" + std::to_string(int(c.mode)));
        // The mode is reset after each row so the next row starts from Normal.
        fake.setMode(c.vendor, c.mode);
        std::string text;
        EXPECT_EQ(failureOf(*c.engine, c.key, &text), c.expected);
        // translated("deepl", …) matches the fake's output for both DeepL plans, since the fake
        // translates with the shared "deepl" name.
        if (!c.expected) EXPECT_EQ(text, FakeVendors::translated(c.vendor, "Children are resilient."));
        fake.setMode(c.vendor, VendorMode::Normal);
    }
}

TEST(EngineAdapters, UnreachableVendorIsUnavailableNotAnError) {
    FakeVendors fake;
    Adapters a(fake);
    // After stop() connections are refused: translate reports Unavailable, while the probe throws.
    fake.stop();
    EXPECT_EQ(failureOf(a.google, fake.googleKey), Failure::Unavailable);
    EXPECT_EQ(failureOf(a.deepl, fake.deeplProKey), Failure::Unavailable);
    EXPECT_EQ(failureOf(a.libre, ""), Failure::Unavailable);
    EXPECT_THROW(a.libre.offersEnglishToVietnamese(kShortLimit), EngineError);
}

TEST(EngineAdapters, GoogleAsksForPlainTextSoQuotesComeBackAsCharacters) {
    FakeVendors fake;
    Adapters a(fake);
    // Quotes, an ampersand and angle brackets would come back as entities if the adapter asked for
    // html.
    const std::string text = "It's \"fine\" & <ok>";
    EXPECT_EQ(a.google.translate(text, fake.googleKey), FakeVendors::translated("google", text));

    // The last logged request is the one this translate just made.
    const auto seen = fake.seen().back().request;
    const auto body = http::Json::parse(seen.body);
    EXPECT_EQ(body["format"], "text");
    EXPECT_EQ(body["source"], "en");
    EXPECT_EQ(body["target"], "vi");
    // The key must appear in neither the raw query string nor the path query; the fake also
    // accepts it from the header.
    EXPECT_EQ(seen.rawQuery.find(fake.googleKey), std::string::npos) << "the key stays out of the URL";
}

TEST(EngineAdapters, DeepLSendsFreeKeysToTheFreeHostAndAsksForVietnamese) {
    FakeVendors fake;
    Adapters a(fake);
    a.deepl.translate("one", fake.deeplFreeKey);
    a.deepl.translate("two", fake.deeplProKey);
    const auto seen = fake.seen();
    // Exactly one request per call, each sent to its plan's own host.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].vendor, "deepl-free");
    EXPECT_EQ(seen[1].vendor, "deepl-pro");
    const auto body = http::Json::parse(seen[1].request.body);
    EXPECT_EQ(body["target_lang"], "VI");
    EXPECT_EQ(body["text"], http::Json::array({"two"}));
    EXPECT_EQ(seen[1].request.header("authorization"), "DeepL-Auth-Key " + fake.deeplProKey);
}

TEST(EngineAdapters, LibreTranslateProbeReadsTheLanguageList) {
    FakeVendors fake;
    Adapters a(fake);
    EXPECT_TRUE(a.libre.offersEnglishToVietnamese(kShortLimit));
    // Both probes query the language list; with Vietnamese removed from the English targets, the
    // probe answers false.
    fake.libreOffersVietnamese = false;
    EXPECT_FALSE(a.libre.offersEnglishToVietnamese(kShortLimit));
    // A trailing slash in the configured URL reaches the same paths.
    LibreTranslateEngine slash(fake.url("libre") + "/", kShortLimit);
    EXPECT_EQ(slash.translate("hi", ""), FakeVendors::translated("libre", "hi"));
}

}  // namespace

namespace {

// A TLS server with a self-signed certificate on loopback (openssl s_server).
class SelfSignedServer {
public:
    // Creates a fresh RSA key and a certificate valid for 1 day in a folder named by pid, then
    // starts s_server in the background on a free loopback port.
    SelfSignedServer() {
        _dir = std::filesystem::temp_directory_path() / ("lumo-tls-" + std::to_string(::getpid()));
        std::filesystem::create_directories(_dir);
        const auto key = (_dir / "key.pem").string(), cert = (_dir / "cert.pem").string();
        run({"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", key, "-out", cert, "-days", "1",
             "-subj", "/CN=127.0.0.1", "-addext", "subjectAltName=IP:127.0.0.1"},
            true);
        _port = freePort();
        // -www makes s_server answer any GET with a status page, so a successful handshake would
        // produce an answer.
        _pid = run({"openssl", "s_server", "-quiet", "-accept", "127.0.0.1:" + std::to_string(_port), "-cert", cert,
                    "-key", key, "-www"},
                   false);
    }
    ~SelfSignedServer() {
        // The pid is -1 when s_server could not be spawned, and then there is nothing to stop.
        if (_pid > 0) {
            ::kill(_pid, SIGTERM);
            ::waitpid(_pid, nullptr, 0);
        }
        std::filesystem::remove_all(_dir);
    }
    int port() const { return _port; }

private:
    // A port the system just handed out and took back: free unless someone races for it.
    static int freePort() {
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        // Port 0 on the loopback address lets the kernel choose; it is read back before the socket
        // is closed.
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
        ::close(fd);
        return ntohs(addr.sin_port);
    }
    static pid_t run(std::vector<std::string> args, bool wait) {
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t quiet;
        posix_spawn_file_actions_init(&quiet);
        // Descriptors 1 and 2 of the child are opened on /dev/null, so openssl's output stays out
        // of the test output.
        posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // posix_spawnp searches PATH for the program; a spawn failure is reported as pid -1.
        if (posix_spawnp(&pid, argv[0], &quiet, nullptr, argv.data(), environ) != 0) pid = -1;
        posix_spawn_file_actions_destroy(&quiet);
        if (wait && pid > 0) ::waitpid(pid, nullptr, 0);
        // A waited-for command returns 0 once it has finished; a background one returns its pid
        // for the destructor.
        return wait ? 0 : pid;
    }
    std::filesystem::path _dir;
    int _port = 0;
    pid_t _pid = -1;
};

TEST(EngineHttp, CertificateThatNoAuthorityVouchesForIsRefused) {
    SelfSignedServer tls;
    HttpCall call;
    call.method = "GET";
    call.url = "https://127.0.0.1:" + std::to_string(tls.port()) + "/";
    // 2 s per attempt, so a stalled handshake still ends the attempt.
    call.timeout = std::chrono::milliseconds(2000);
    std::string failure;
    // s_server needs a moment to listen; until then the connection is refused.
    for (int attempt = 0; attempt < 50; ++attempt) {
        try {
            perform(call);
            failure = "answered";
            break;
        } catch (const TransportError& e) {
            failure = e.what();
            // Any other error, such as a certificate failure, ends the retries; an answer ends
            // them with "answered".
            if (failure.find("connect") == std::string::npos) break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // The test passes only when the last error mentions the certificate; the message is printed
    // when it fails.
    EXPECT_NE(failure.find("certificate"), std::string::npos) << failure;
}

}  // namespace
