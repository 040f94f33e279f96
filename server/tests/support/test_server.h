#pragma once
// ServerTest: the real server in-process on 127.0.0.1:0 with a fresh database per test
// (SQLite file in a temp folder, or a fresh PostgreSQL schema when LUMO_TEST_DB=postgresql).

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/app.h"
#include "core/clock.h"
#include "support/http_client.h"

namespace lumo::server::test {

bool usingPostgres();

// One dictionary for the whole run (WordNet and the CMU dictionary are read once): the small
// lexicon in tests/data/lexicon and recordings in a temporary folder of this process.
std::shared_ptr<dict::Dictionary> testDictionary();
const std::filesystem::path& testAudioDir();
// One grammar checker over testDictionary() for the whole run (Hunspell is read once).
std::shared_ptr<const grammar::GrammarChecker> testGrammar();
std::string postgresUrl();  // LUMO_TEST_PG_URL

// A fresh, empty database that disappears with the object.
class ScratchDatabase {
public:
    ScratchDatabase();
    ~ScratchDatabase();
    const std::string& url() const { return _url; }
    const std::string& schema() const { return _schema; }  // PostgreSQL only
    const std::filesystem::path& dir() const { return _dir; }

private:
    std::filesystem::path _dir;
    std::string _url;
    std::string _schema;
};

class ServerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    // Override to change the configuration before the server starts.
    virtual void configure(AppConfig&) {}

    const HttpClient& client() const { return *_client; }
    ManualClock& clock() { return _clock; }
    App& app() { return *_app; }
    const Context& context() const { return _app->context(); }
    db::Database& db() { return _app->database(); }
    std::vector<std::string> logLines() const;

    // Registers through the API and answers the bearer token.
    std::string registerUser(const std::string& email, const std::string& password = "secret123");

private:
    std::unique_ptr<ScratchDatabase> _scratch;
    ManualClock _clock;
    std::unique_ptr<App> _app;
    std::unique_ptr<HttpClient> _client;
    mutable std::mutex _logMutex;
    std::vector<std::string> _log;
};

}  // namespace lumo::server::test
