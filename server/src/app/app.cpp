/*
 * Builds one server instance from AppConfig and the environment, then runs its HTTP listeners. The
 * constructor fills empty config fields with defaults, loads the secret key, then opens and
 * migrates the database. It builds services in dependency order: auth needs the database and
 * secrets, and the translator needs the dictionary. It then loads bundled content and passes the
 * services to the routes through a Context. start binds the main listener and an optional metrics
 * listener, then gives the dictionary its public URL; stop and the destructor shut both down.
 */
#include "app/app.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "courses/bundled_content.h"
#include "db/migrations.h"
#include "ocr/ocr_service.h"
#include "translate/translator.h"

namespace lumo::server {

namespace fs = std::filesystem;

static std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

fs::path defaultDataDir() {
    // XDG_DATA_HOME is used only when absolute; a relative value falls through to HOME, and with
    // neither set the data go under the current directory.
    if (auto xdg = env("XDG_DATA_HOME"); !xdg.empty() && fs::path(xdg).is_absolute()) return fs::path(xdg) / "lumo";
    if (auto home = env("HOME"); !home.empty()) return fs::path(home) / ".local" / "share" / "lumo";
    return fs::current_path() / "lumo-data";
}

std::size_t defaultThreads() {
    const auto cores = std::thread::hardware_concurrency();
    // Twice the core count with a floor of 4: 1 core gives 4, 8 cores give 16, and an unknown
    // count (0) is treated as 1.
    return std::max<std::size_t>(4, 2 * static_cast<std::size_t>(cores ? cores : 1));
}

fs::path defaultShareDir() {
    if (auto dir = env("LUMO_SHARE_DIR"); !dir.empty()) return dir;
    // Installed (bin/lumo-server beside share/lumo-server): the packaged data,
    // not the source tree the binary was built from.
    std::error_code ec;
    // For /usr/bin/lumo-server the candidate is /usr/share/lumo-server, accepted only when it
    // holds a lexicon folder; otherwise the compiled-in default is used.
    const auto exe = fs::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const auto installed = exe.parent_path().parent_path() / "share" / "lumo-server";
        if (fs::is_directory(installed / "lexicon", ec)) return installed;
    }
    return LUMO_DEFAULT_SHARE_DIR;
}

std::string publicUrlFor(const std::string& listen, std::uint16_t boundPort) {
    auto [host, port] = http::parseListen(listen);
    if (boundPort) port = boundPort;
    if (host.empty() || host == "0.0.0.0") host = "127.0.0.1";
    if (host == "::") host = "::1";
    if (host.find(':') != std::string::npos) host = "[" + host + "]";
    return "http://" + host + ":" + std::to_string(port);
}

EngineKeys engineKeysFromEnvironment() {
    EngineKeys keys{env("LUMO_DEEPL_KEY"), env("LUMO_GOOGLE_KEY"), env("LUMO_LIBRETRANSLATE_URL"),
                    env("LUMO_LIBRETRANSLATE_KEY")};
    if (auto url = env("LUMO_GOOGLE_URL"); !url.empty()) keys.googleUrl = url;
    if (auto url = env("LUMO_DEEPL_FREE_URL"); !url.empty()) keys.deeplFreeUrl = url;
    if (auto url = env("LUMO_DEEPL_PRO_URL"); !url.empty()) keys.deeplProUrl = url;
    return keys;
}

auth::HashLimits hashLimitsFromEnvironment() {
    auth::HashLimits limits;
    // std::stoull and std::stoi throw on text that is not a number, so a bad value stops start-up.
    if (auto ops = env("LUMO_PWHASH_OPS"); !ops.empty()) limits.ops = std::stoull(ops);
    if (auto mem = env("LUMO_PWHASH_MEM"); !mem.empty()) limits.mem = std::stoull(mem);
    return limits;
}

auth::RateLimit rateLimitFromEnvironment() {
    auth::RateLimit limit;
    if (auto n = env("LUMO_SIGNUPS_PER_HOUR"); !n.empty()) limit.maxSignupsPerAddress = std::stoi(n);
    return limit;
}

crypto::Bytes loadOrCreateSecretKey(const fs::path& dataDir) {
    // An environment key takes precedence; the key file is then neither read nor created.
    if (auto text = env("LUMO_SECRET_KEY"); !text.empty()) {
        auto key = crypto::fromHex(text);
        if (!key || key->size() != crypto::SecretBox::kKeySize)
            throw std::runtime_error("LUMO_SECRET_KEY must be 64 hex digits");
        return *key;
    }
    const auto path = dataDir / "secret.key";
    if (!fs::exists(path)) {
        // Written whole under a temporary name, then linked into place: a crash
        // mid-write must not leave an empty key that blocks every later start.
        std::string tmpl = (dataDir / "secret.key.XXXXXX").string();
        const int fd = ::mkstemp(tmpl.data());  // mode 0600
        if (fd < 0) throw std::runtime_error("cannot create " + path.string());
        const auto text = crypto::hex(crypto::randomBytes(crypto::SecretBox::kKeySize)) + "\n";
        const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size()) && ::fsync(fd) == 0;
        ::close(fd);
        // link() refuses to replace: when another instance won the race, its key stays.
        const bool linked = ok && (::link(tmpl.c_str(), path.c_str()) == 0 || errno == EEXIST);
        ::unlink(tmpl.c_str());
        if (!linked) throw std::runtime_error("cannot write " + path.string());
    }
    struct stat st {};
    // Any group or other permission bit stops start-up: mode 0640 is rejected, 0600 passes. A file
    // just created here passes, because mkstemp made it 0600.
    if (::stat(path.c_str(), &st) == 0 && (st.st_mode & 077))
        throw std::runtime_error(path.string() + " must not be readable by others (chmod 600)");
    std::ifstream in(path);
    std::string text;
    in >> text;
    auto key = crypto::fromHex(text);
    if (!key || key->size() != crypto::SecretBox::kKeySize) throw std::runtime_error(path.string() + " is damaged");
    return *key;
}

App::App(AppConfig config, const Clock& clock) : _config(std::move(config)), _clock(clock) {
    crypto::init();
    if (_config.dataDir.empty()) _config.dataDir = defaultDataDir();
    // Owner-only permissions are set only when this call creates the directory; an existing one
    // keeps its mode.
    if (!fs::exists(_config.dataDir)) {
        fs::create_directories(_config.dataDir);
        fs::permissions(_config.dataDir, fs::perms::owner_all, fs::perm_options::replace);
    }
    if (_config.databaseUrl.empty()) _config.databaseUrl = "sqlite:" + (_config.dataDir / "lumo.db").string();
    if (!_config.secretKey) _config.secretKey = loadOrCreateSecretKey(_config.dataDir);
    _secrets = std::make_unique<crypto::SecretBox>(*_config.secretKey);

    const auto url = db::DatabaseUrl::parse(_config.databaseUrl);
    auto dbOptions = _config.databaseOptions;
    // The pool defaults to one connection per worker plus two; 4 threads give 6.
    if (dbOptions.poolSize == 0) dbOptions.poolSize = _config.threads + 2;
    _db = std::make_unique<db::Database>(url, dbOptions);
    // Migrations run before any service is built on the database.
    db::migrate(*_db, db::migrationsFor(url.engine), _clock.now());

    _auth = std::make_unique<auth::AuthService>(*_db, _clock, _config.hashLimits, *_secrets, _config.rateLimit);
    if (_config.shareDir.empty()) _config.shareDir = defaultShareDir();
    _dictionary = _config.dictionary;
    if (!_dictionary)
        _dictionary = std::make_shared<dict::Dictionary>(dict::dictionaryPathsFromEnvironment(_config.shareDir, _config.dataDir));
    // This must follow the dictionary setup, since buildLanguageServices dereferences _dictionary.
    buildLanguageServices();
    _exercises = _config.exercises;
    if (!_exercises)
        _exercises = std::make_shared<const content::ExerciseBank>(content::ExerciseBank::loadFolder(_config.shareDir / "exercises"));
    _grammar = _config.grammar;
    if (!_grammar) _grammar = std::make_shared<const grammar::GrammarChecker>(*_dictionary);
    _papers = _config.papers;
    if (!_papers) _papers = std::make_shared<const exams::PaperSet>(exams::PaperSet::loadFolder(_config.shareDir / "exams"));
    courses::loadBundledContent(*_db, _config.bundledContentDir.empty() ? _config.shareDir : _config.bundledContentDir,
                                _clock.now());
    // Every service dereferenced here must already exist, so this comes after
    // buildLanguageServices and the fallbacks above.
    _context = std::make_unique<Context>(Context{*_db, _clock, *_secrets, _config.engineKeys, *_auth, *_dictionary,
                                                 *_translator, *_ocr, *_exercises, *_grammar, _config.dataDir,
                                                 _config.shareDir, *_chatModel, _config.log, *_papers});
    registerAllRoutes(_router, *_context);
    _metrics.setRoutes(_router.routeNames());
    // The gauges capture the raw database pointer, which stays valid only as long as _db holds it.
    auto* db = _db.get();
    _metrics.gauge("lumo_db_pool_size", "Database connections in the pool.",
                   [db] { return static_cast<double>(db->poolSize()); });
    _metrics.gauge("lumo_db_pool_in_use", "Database connections lent out right now.",
                   [db] { return static_cast<double>(db->inUse()); });
    _metrics.gauge("lumo_db_pool_waits_total", "Times a request waited for a free database connection.",
                   [db] { return static_cast<double>(db->waits()); });
    _metricsRouter.get("/metrics", [this](const http::Request&) {
        return http::Response::binary(_metrics.render(), "text/plain; version=0.0.4; charset=utf-8");
    });
}

void App::buildLanguageServices() {
    if (_config.tessdataDir.empty()) _config.tessdataDir = env("LUMO_TESSDATA_DIR");

    translate::TranslatorOptions options;
    options.server = _config.engineKeys;
    options.timeout = _config.engineTimeout;
    options.log = _config.log;
    // The dictionary outlives the translator: both belong to this App, the translator goes first.
    const auto* dictionary = _dictionary.get();
    options.ipa = [dictionary](std::string_view word) { return dictionary->pronunciation().ipa(word); };
    _translator = std::make_unique<translate::Translator>(std::move(options), _dictionary->lexicon(),
                                                          &_dictionary->morphology());

    ocr::OcrOptions ocrOptions;
    ocrOptions.engines = _config.threads;  // one per worker, never more
    ocrOptions.tessdata = _config.tessdataDir;
    ocrOptions.log = _config.log;
    _ocr = std::make_unique<ocr::OcrService>(ocrOptions);
    _chatModel = std::make_unique<ai::ChatModel>(_config.chatModel);
}

App::~App() { stop(); }

void App::start() {
    const auto [host, port] = http::parseListen(_config.listen);
    http::ServerOptions options;
    options.host = host;
    options.port = port;
    options.threads = _config.threads;
    options.maxBodyBytes = _config.maxBodyBytes;
    // Hashing threads default to half the cores, at least one: 8 cores give 4, 1 core gives 1.
    const auto cores = std::max(1u, std::thread::hardware_concurrency());
    options.heavyThreads = _config.hashThreads ? _config.hashThreads : std::max<std::size_t>(1, cores / 2);
    options.maxConnections = _config.maxConnections;
    options.maxPipelined = _config.maxPipelined;
    options.log = _config.log;
    options.accessLog = _config.accessLog;
    options.metrics = &_metrics;
    options.jsonLog = _config.jsonLog;
    _server = std::make_unique<http::HttpServer>(_router, options);
    _server->start();
    if (!_config.metricsListen.empty()) {
        const auto [mhost, mport] = http::parseListen(_config.metricsListen);
        // This check runs after the main listener has started, so a non-loopback metricsListen
        // throws with that listener already running.
        if (!http::isLoopbackHost(mhost)) throw std::invalid_argument("the metrics page listens on loopback only");
        http::ServerOptions m;
        m.host = mhost;
        m.port = mport;
        m.threads = 1;
        m.maxBodyBytes = 1024;
        _metricsServer = std::make_unique<http::HttpServer>(_metricsRouter, m);
        _metricsServer->start();
    }
    // Audio addresses carry the port actually bound (port 0 in tests).
    if (!_config.publicUrl.empty())
        _dictionary->setPublicUrl(_config.publicUrl);
    else
        _dictionary->setPublicUrl(publicUrlFor(_config.listen, _server->port()));
}

// Returns 0 before start and after stop.
std::uint16_t App::port() const { return _server ? _server->port() : 0; }

std::uint16_t App::metricsPort() const { return _metricsServer ? _metricsServer->port() : 0; }

// The metrics listener stops first, then the main one; resetting the pointers makes a second call,
// such as from the destructor, a no-op.
void App::stop() {
    if (_metricsServer) _metricsServer->stop();
    _metricsServer.reset();
    if (_server) _server->stop();
    _server.reset();
}

}  // namespace lumo::server
