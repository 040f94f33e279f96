/*
 * Support for in-process server tests. It provides a dictionary, a grammar checker and an audio
 * folder that are loaded once per process, database selection from environment variables, and a
 * scratch SQLite file or PostgreSQL schema per test. ServerTest::SetUp builds a scratch database,
 * fills an AppConfig, lets subclasses adjust it through configure, then starts App and an
 * HttpClient on its port. TearDown takes these down in reverse order.
 */
#include "support/test_server.h"

#include <soci/postgresql/soci-postgresql.h>

#include <unistd.h>

#include <cstdlib>

#include "core/crypto.h"
#include "db/database.h"

namespace lumo::server::test {

namespace fs = std::filesystem;

namespace {
// One folder per process, named by pid; the destructor of the function-local static deletes it at
// program exit.
struct AudioDir {
    fs::path path = fs::temp_directory_path() / ("lumo-test-audio-" + std::to_string(::getpid()));
    ~AudioDir() {
        std::error_code ec;
        fs::remove_all(path, ec);
    }
};
}  // namespace

const fs::path& testAudioDir() {
    // Created on the first call and shared by every later caller.
    static const AudioDir dir;
    return dir.path;
}

std::shared_ptr<dict::Dictionary> testDictionary() {
    static const auto dictionary = [] {
        dict::DictionaryPaths paths = dict::dictionaryPathsFromEnvironment(LUMO_SERVER_TEST_DATA, testAudioDir());
        // Overrides any audio folder taken from the environment, so recordings always land in this
        // process's temporary folder.
        paths.audioDir = testAudioDir();
        return std::make_shared<dict::Dictionary>(paths);
    }();
    return dictionary;
}

std::shared_ptr<const grammar::GrammarChecker> testGrammar() {
    // Built on first use, which also loads testDictionary() if no test has loaded it yet.
    static const auto checker = std::make_shared<const grammar::GrammarChecker>(*testDictionary());
    return checker;
}

bool usingPostgres() {
    const char* db = std::getenv("LUMO_TEST_DB");
    return db && std::string(db) == "postgresql";
}

std::string postgresUrl() {
    const char* url = std::getenv("LUMO_TEST_PG_URL");
    return url ? url : "";
}

ScratchDatabase::ScratchDatabase() {
    crypto::init();
    const auto id = crypto::hex(crypto::randomBytes(6));
    _dir = fs::temp_directory_path() / ("lumo-server-test-" + id);
    fs::create_directories(_dir);
    // The schema name reuses the same random hex id as the folder, so parallel test processes do
    // not collide.
    if (usingPostgres()) {
        try {
            soci::session s(soci::postgresql, db::DatabaseUrl::parse(postgresUrl()).target);
            s << "create schema t_" + id;  // a random hex name, not outside input
        } catch (...) {
            std::error_code ec;
            fs::remove_all(_dir, ec);
            throw;
        }
        // Set only after the schema exists, so the destructor drops a schema only when one was
        // created.
        _schema = "t_" + id;
        _url = postgresUrl();
    } else {
        _url = "sqlite:" + (_dir / "lumo.db").string();
    }
}

ScratchDatabase::~ScratchDatabase() {
    if (!_schema.empty()) {
        try {
            soci::session s(soci::postgresql, db::DatabaseUrl::parse(postgresUrl()).target);
            // Keeps the notices about cascaded drops out of the test output.
            s << "set client_min_messages to warning";
            s << "drop schema " + _schema + " cascade";
        } catch (...) {
        }
    }
    std::error_code ec;
    fs::remove_all(_dir, ec);
}

void ServerTest::SetUp() {
    // This covers a fixture run directly, without the check in main.
    if (usingPostgres() && postgresUrl().empty()) GTEST_SKIP() << "LUMO_TEST_PG_URL is not set";
    _scratch = std::make_unique<ScratchDatabase>();
    AppConfig config;
    // Port 0 lets the system choose; the real port is read from the app after start().
    config.listen = "127.0.0.1:0";
    config.dataDir = _scratch->dir() / "data";
    config.databaseUrl = _scratch->url();
    config.databaseOptions.schema = _scratch->schema();
    config.threads = 2;
    // The fastest hashing limits keep user registration quick in tests.
    config.hashLimits = auth::HashLimits::fastest();
    config.secretKey = crypto::randomBytes(crypto::SecretBox::kKeySize);
    config.dictionary = testDictionary();
    config.grammar = testGrammar();

    // No bundled courses or demo class: each test starts from an empty database. Tests of
    // that content point this at their own folder.
    config.bundledContentDir = _scratch->dir() / "no-bundled-content";
    // Server threads call this concurrently, so the lines are appended under _logMutex; logLines()
    // returns a copy taken under the same lock.
    config.log = [this](const std::string& line) {
        std::lock_guard lock(_logMutex);
        _log.push_back(line);
    };
    // The hook runs after the defaults are set and before App is built, so an override can change
    // any field.
    configure(config);
    _app = std::make_unique<App>(config, _clock);
    _app->start();
    _client = std::make_unique<HttpClient>(_app->port());
}

void ServerTest::TearDown() {
    // The server is stopped before the client and app are destroyed, and the scratch database goes
    // last, so the app never outlives its database.
    if (_app) _app->stop();
    _client.reset();
    _app.reset();
    _scratch.reset();
}

std::vector<std::string> ServerTest::logLines() const {
    std::lock_guard lock(_logMutex);
    return _log;
}

std::string ServerTest::registerUser(const std::string& email, const std::string& password) {
    const auto r = client().post("/v1/auth/register", {{"email", email}, {"password", password}});
    EXPECT_EQ(r.status, 200) << r.body;
    // A failed registration is recorded as a test failure and returns an empty token, so the
    // caller carries on.
    return r.status == 200 ? r.json().value("accessToken", "") : "";
}

}  // namespace lumo::server::test
