#pragma once
// One server instance: configuration, database, services, routes and the listener.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ai/chat_model.h"
#include "app/context.h"
#include "auth/passwords.h"
#include "auth/service.h"
#include "content/exercise_bank.h"
#include "core/clock.h"
#include "core/crypto.h"
#include "db/database.h"
#include "dict/dictionary.h"
#include "grammar/grammar.h"
#include "exams/paper.h"
#include "http/router.h"
#include "http/server.h"
#include "ops/metrics.h"

namespace lumo::server {

namespace translate {
class Translator;
}
namespace ocr {
class OcrService;
}

struct AppConfig {
    std::string listen = "127.0.0.1:8787";
    std::string databaseUrl;  // empty: sqlite:<dataDir>/lumo.db
    std::filesystem::path dataDir;
    std::string tessdataDir;  // empty: LUMO_TESSDATA_DIR, else Tesseract's own default
    std::chrono::milliseconds engineTimeout{10000};  // per call to an outside translation engine
    std::size_t maxBodyBytes = 12u * 1024 * 1024;
    std::size_t threads = 4;
    // Threads that hash passwords (sign-up, sign-in); 0: half the cores, at least one.
    std::size_t hashThreads = 0;
    std::size_t maxConnections = 0;  // 0: from the descriptor limit
    std::size_t maxPipelined = 16;   // requests of one connection read ahead of their answers
    auth::HashLimits hashLimits;
    auth::RateLimit rateLimit;
    std::optional<crypto::Bytes> secretKey;  // empty: LUMO_SECRET_KEY or <dataDir>/secret.key
    EngineKeys engineKeys;
    ai::ChatModelConfig chatModel;  // unconfigured: the tutor answers offline
    db::DatabaseOptions databaseOptions;
    std::filesystem::path shareDir;  // read-only bundled data; empty: LUMO_SHARE_DIR or the source tree's
    std::string publicUrl;           // how clients reach this server; empty: from `listen`
    // The Prometheus page's own listener (loopback only); empty: none.
    std::string metricsListen;
    bool jsonLog = false;  // log lines as JSON objects
    // Shared between instances (tests build one); null: built from shareDir and the environment.
    std::shared_ptr<dict::Dictionary> dictionary;
    // null: <shareDir>/exercises, loaded and checked at start (a bad line stops the server).
    std::shared_ptr<const content::ExerciseBank> exercises;
    // Bundled courses and demo class (<dir>/courses, <dir>/classes); empty: shareDir.
    std::filesystem::path bundledContentDir;
    // Shared between instances like the dictionary (built on one that outlives it); null:
    // built from this instance's dictionary and the Hunspell dictionaries at start.
    std::shared_ptr<const grammar::GrammarChecker> grammar;
    // null: <shareDir>/exams, loaded and checked at start (a bad paper stops the server).
    std::shared_ptr<const exams::PaperSet> papers;
    std::function<void(const std::string&)> log;  // access log and errors; null: silent
    std::function<void(const std::string&)> accessLog;  // one line per answer; null: to `log`
};

// $XDG_DATA_HOME/lumo, else ~/.local/share/lumo.
std::filesystem::path defaultDataDir();
std::size_t defaultThreads();
EngineKeys engineKeysFromEnvironment();
auth::HashLimits hashLimitsFromEnvironment();
// LUMO_SIGNUPS_PER_HOUR (sign-ups from one address per hour, 0: no limit) over the defaults.
auth::RateLimit rateLimitFromEnvironment();
// LUMO_SECRET_KEY (64 hex digits), else <dataDir>/secret.key, created with mode 0600.
crypto::Bytes loadOrCreateSecretKey(const std::filesystem::path& dataDir);

// LUMO_SHARE_DIR, else the data folder of the source tree this was built from.
std::filesystem::path defaultShareDir();
// "http://127.0.0.1:8787" for "127.0.0.1:8787"; a wildcard host becomes the loopback address.
std::string publicUrlFor(const std::string& listen, std::uint16_t boundPort);

// Every domain's routes; the one place that lists them.
void registerAllRoutes(http::Router& router, const Context& ctx);

class App {
public:
    App(AppConfig config, const Clock& clock);  // opens and migrates the database
    ~App();

    void start();
    std::uint16_t port() const;
    std::uint16_t metricsPort() const;
    void stop();

    const Context& context() const { return *_context; }
    db::Database& database() { return *_db; }
    auth::AuthService& auth() { return *_auth; }
    ops::Metrics& metrics() { return _metrics; }
    const http::Router& router() const { return _router; }
    const AppConfig& config() const { return _config; }

private:
    void buildLanguageServices();

    AppConfig _config;
    const Clock& _clock;
    std::unique_ptr<crypto::SecretBox> _secrets;
    std::unique_ptr<db::Database> _db;
    std::unique_ptr<auth::AuthService> _auth;
    std::shared_ptr<dict::Dictionary> _dictionary;
    std::unique_ptr<translate::Translator> _translator;
    std::unique_ptr<ocr::OcrService> _ocr;
    std::unique_ptr<ai::ChatModel> _chatModel;
    std::shared_ptr<const content::ExerciseBank> _exercises;
    std::shared_ptr<const grammar::GrammarChecker> _grammar;
    std::shared_ptr<const exams::PaperSet> _papers;
    std::unique_ptr<Context> _context;
    ops::Metrics _metrics;
    http::Router _router;
    std::unique_ptr<http::HttpServer> _server;
    http::Router _metricsRouter;
    std::unique_ptr<http::HttpServer> _metricsServer;
};

}  // namespace lumo::server
