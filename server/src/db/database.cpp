#include "db/database.h"
#include "db/sqlite_query.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sqlite3.h>
#include <poll.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <semaphore>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lumo::server::db {

namespace {

std::string decodeComponent(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 2 < text.size() && std::isxdigit(static_cast<unsigned char>(text[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(text[i + 2]))) {
            out.push_back(static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16)));
            i += 2;
        } else {
            out.push_back(text[i]);
        }
    }
    return out;
}

// libpq's keyword form: value in single quotes, with \ and \' escaped.
void addKeyword(std::string& out, const std::string& key, const std::string& value) {
    if (value.empty()) return;
    std::string quoted;
    for (char c : value) {
        if (c == '\\' || c == '\'') quoted.push_back('\\');
        quoted.push_back(c);
    }
    out += (out.empty() ? "" : " ") + key + "='" + quoted + "'";
}

// SOCI hands its connect string to libpq as keyword=value pairs, so the URL is
// translated: postgresql://user:password@host:port/dbname?key=value&…
std::string conninfoFromUrl(const std::string& url) {
    std::string_view rest(url);
    rest.remove_prefix(rest.find("://") + 3);
    std::string query;
    if (const auto q = rest.find('?'); q != std::string_view::npos) {
        query = std::string(rest.substr(q + 1));
        rest = rest.substr(0, q);
    }
    std::string_view authority = rest.substr(0, rest.find('/'));
    std::string_view dbname = rest.find('/') == std::string_view::npos ? "" : rest.substr(rest.find('/') + 1);
    std::string out;
    if (const auto at = authority.rfind('@'); at != std::string_view::npos) {
        const auto userinfo = authority.substr(0, at);
        authority = authority.substr(at + 1);
        const auto colon = userinfo.find(':');
        addKeyword(out, "user", decodeComponent(userinfo.substr(0, colon)));
        if (colon != std::string_view::npos) addKeyword(out, "password", decodeComponent(userinfo.substr(colon + 1)));
    }
    std::string_view host = authority, port;
    if (!authority.empty() && authority.front() == '[') {
        const auto close = authority.find(']');
        host = authority.substr(1, close - 1);
        if (close + 1 < authority.size() && authority[close + 1] == ':') port = authority.substr(close + 2);
    } else if (const auto colon = authority.rfind(':'); colon != std::string_view::npos) {
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    addKeyword(out, "host", decodeComponent(host));
    addKeyword(out, "port", decodeComponent(port));
    addKeyword(out, "dbname", decodeComponent(dbname));
    std::string_view params(query);
    while (!params.empty()) {
        const auto amp = params.find('&');
        const auto part = params.substr(0, amp);
        params = amp == std::string_view::npos ? std::string_view{} : params.substr(amp + 1);
        const auto eq = part.find('=');
        if (eq == std::string_view::npos) continue;
        addKeyword(out, decodeComponent(part.substr(0, eq)), decodeComponent(part.substr(eq + 1)));
    }
    return out;
}

}  // namespace

DatabaseUrl DatabaseUrl::parse(const std::string& text) {
    DatabaseUrl url;
    if (text.rfind("sqlite:", 0) == 0) {
        url.engine = Engine::Sqlite;
        url.target = text.substr(7);
        if (url.target.rfind("//", 0) == 0) url.target = url.target.substr(2);
        if (url.target.empty()) throw std::invalid_argument("sqlite: needs a file path");
        return url;
    }
    if (text.rfind("postgresql://", 0) == 0 || text.rfind("postgres://", 0) == 0) {
        url.engine = Engine::Postgres;
        url.target = conninfoFromUrl(text);
        return url;
    }
    throw std::invalid_argument("the database must be sqlite:PATH or postgresql://…");
}

static void configureSqlite(soci::session& s) {
    // WAL + NORMAL: a commit is in the WAL file before we answer, so it survives a killed
    // process; only a power loss may drop the newest transactions.
    s << "pragma journal_mode = wal";
    s << "pragma synchronous = normal";
    s << "pragma foreign_keys = on";
    s << "pragma busy_timeout = 10000";
    // Checkpoints run on a thread of their own (Database::WriteQueue).
    s << "pragma wal_autocheckpoint = 0";
}

static std::string quoteIdentifier(const std::string& name) {
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw std::invalid_argument("schema names are letters, digits and _");
    return "\"" + name + "\"";
}

// A pooled connection is used by one thread at a time, so SQLite's own lock per call on each
// connection only costs time. It can be switched off only before SQLite starts; if something
// started it first, the connections keep their locks.
static void sqliteWithoutConnectionLocks() {
    static std::once_flag once;
    std::call_once(once, [] { sqlite_api::sqlite3_config(SQLITE_CONFIG_MULTITHREAD); });
}

Database::Database(const DatabaseUrl& url, const DatabaseOptions& options)
    : _engine(url.engine), _size(options.poolSize ? options.poolSize : 4),
      _pool(std::make_unique<soci::connection_pool>(_size)) {
    if (_engine == Engine::Sqlite) sqliteWithoutConnectionLocks();
    _sqliteStatements.resize(_size);
    if (!options.schema.empty()) _searchPath = "set search_path to " + quoteIdentifier(options.schema);
    for (std::size_t i = 0; i < _size; ++i) {
        soci::session& s = _pool->at(i);
        if (_engine == Engine::Sqlite) {
            s.open(soci::sqlite3, "db=" + url.target + " timeout=10");
            configureSqlite(s);
        } else {
            s.open(soci::postgresql, url.target);
            if (!_searchPath.empty()) s << _searchPath;
        }
    }
    if (_engine == Engine::Sqlite) _writes = std::make_unique<WriteQueue>(*this);
}

void Database::ensureConnected(soci::session& s) {
    // A PostgreSQL restart breaks every pooled connection; a broken one is opened again here
    // instead of failing every request it serves. Asking the server (is_connected()) costs a
    // round trip, so it is asked only when the idle connection has something to read: the
    // server writes to an idle connection only when it is ending it.
    if (_engine != Engine::Postgres) return;
    PGconn* conn = static_cast<soci::postgresql_session_backend*>(s.get_backend())->conn_;
    if (PQstatus(conn) == CONNECTION_OK) {
        pollfd idle{PQsocket(conn), POLLIN, 0};
        if (::poll(&idle, 1, 0) == 0) return;
    }
    if (s.is_connected()) return;
    s.reconnect();
    if (!_searchPath.empty()) s << _searchPath;
}

bool Database::reopenIfBroken(soci::session& s) {
    if (_engine != Engine::Postgres) return false;
    PGconn* conn = static_cast<soci::postgresql_session_backend*>(s.get_backend())->conn_;
    if (PQstatus(conn) == CONNECTION_OK) return false;
    s.reconnect();
    if (!_searchPath.empty()) s << _searchPath;
    return true;
}

Database::~Database() {
    _writes.reset();  // queued writes are done first
    finalizeSqliteStatements();
}

std::size_t Database::slotOf(const soci::session& s) const {
    for (std::size_t i = 0; i < _size; ++i)
        if (&_pool->at(i) == &s) return i;
    throw std::logic_error("the session is not one of this database's");
}

class Database::WriteQueue {
public:
    explicit WriteQueue(Database& db)
        : _db(db), _thread([this] { loop(); }), _checkpointer([this] { checkpoints(); }) {}
    ~WriteQueue() {
        {
            std::lock_guard lock(_mutex);
            _stopping = true;
        }
        _wake.notify_all();
        _checkpointWake.notify_all();
        _thread.join();
        _checkpointer.join();
    }

    void run(const std::function<void(soci::session&)>& fn) {
        // The writing thread waiting for itself would never wake.
        if (std::this_thread::get_id() == _thread.get_id()) throw std::logic_error("a write inside a write");
        Job job;
        job.fn = &fn;
        bool idle = false;
        {
            std::lock_guard lock(_mutex);
            _queue.push_back(&job);
            idle = _idle;
        }
        if (idle) _wake.notify_one();
        job.done.acquire();  // only this write's own batch wakes it
        if (job.error) std::rethrow_exception(job.error);
    }

private:
    struct Job {
        const std::function<void(soci::session&)>* fn = nullptr;
        std::exception_ptr error;
        std::binary_semaphore done{0};
    };
    static constexpr std::size_t kMaxBatch = 64;
    static constexpr long long kRestartFrames = 4096;  // 16 MiB of 4 KiB pages

    void loop() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _idle = true;
            _wake.wait(lock, [&] { return _stopping || !_queue.empty(); });
            _idle = false;
            if (_queue.empty()) return;  // stopping, and every queued write is done
            std::vector<Job*> batch;
            while (!_queue.empty() && batch.size() < kMaxBatch) {
                batch.push_back(_queue.front());
                _queue.pop_front();
            }
            lock.unlock();
            runBatch(batch);
            for (auto* job : batch) job->done.release();
            lock.lock();
            _unCheckpointed = true;
        }
    }

    // The write-ahead log is copied back into the database file here, beside the writes, not
    // by whichever commit crosses SQLite's threshold (which made that batch wait for it).
    // PASSIVE never waits for readers or the writer.
    void checkpoints() {
        std::unique_lock lock(_mutex);
        for (;;) {
            _checkpointWake.wait_for(lock, std::chrono::milliseconds(100));
            if (_stopping) return;
            if (!_unCheckpointed) continue;
            _unCheckpointed = false;
            lock.unlock();
            bool failed = false;
            try {
                Lease lease(_db);
                SqliteQuery passive(_db, lease.session(), "pragma wal_checkpoint(passive)");
                // Columns: busy, frames in the log, frames copied.
                const bool grown = passive.step() && passive.integer(1) > kRestartFrames;
                if (grown) {
                    // Under steady writing the log is never wholly copied when a write starts,
                    // so it would never start over and only grow: RESTART holds the writers
                    // back for the last frames (most are copied already) so the next write
                    // starts the log from its beginning.
                    SqliteQuery(_db, lease.session(), "pragma wal_checkpoint(restart)").step();
                }
            } catch (...) {
                failed = true;  // tried again on the next round
            }
            lock.lock();
            if (failed) _unCheckpointed = true;
        }
    }

    void runBatch(const std::vector<Job*>& batch) {
        try {
            Lease lease(_db);
            soci::session& s = lease.session();
            const auto run = [&](const char* sql) { SqliteQuery(_db, s, sql).step(); };
            // IMMEDIATE takes the write lock up front (another process may hold it: then
            // the busy timeout applies) instead of failing when a read lock is upgraded.
            run("begin immediate");
            try {
                for (auto* job : batch) {
                    run("savepoint one_write");
                    try {
                        (*job->fn)(s);
                        run("release one_write");
                    } catch (...) {
                        job->error = std::current_exception();
                        run("rollback to one_write");
                        run("release one_write");
                    }
                }
                run("commit");
            } catch (...) {
                try {
                    s.rollback();
                } catch (...) {
                }
                throw;
            }
        } catch (...) {
            // The transaction itself failed (begin, undoing a write, or the commit): nothing
            // of the batch is stored, and every write in it reports the failure.
            for (auto* job : batch)
                if (!job->error) job->error = std::current_exception();
        }
    }

    Database& _db;
    std::mutex _mutex;
    std::condition_variable _wake;            // the writing thread's
    std::condition_variable _checkpointWake;  // the checkpointer's (stop only)
    std::deque<Job*> _queue;
    bool _stopping = false;
    bool _idle = false;  // waiting for work: a new write must wake it
    bool _unCheckpointed = false;
    std::thread _thread;  // last: they start once the rest is built
    std::thread _checkpointer;
};

void Database::queueWrite(const std::function<void(soci::session&)>& fn) { _writes->run(fn); }

static std::size_t leaseFrom(soci::connection_pool& pool, std::atomic<std::uint64_t>& waits) {
    std::size_t pos = 0;
    if (pool.try_lease(pos, 0)) return pos;
    waits.fetch_add(1, std::memory_order_relaxed);
    return pool.lease();
}

Database::Lease::Lease(Database& db) : _db(db), _pos(leaseFrom(*db._pool, db._waits)) {
    _db._inUse.fetch_add(1, std::memory_order_relaxed);
    try {
        _db.ensureConnected(_db._pool->at(_pos));
    } catch (...) {
        // Still unreachable: hand the session back so a later request can try again.
        _db._inUse.fetch_sub(1, std::memory_order_relaxed);
        _db._pool->give_back(_pos);
        throw;
    }
}
Database::Lease::~Lease() {
    _db._inUse.fetch_sub(1, std::memory_order_relaxed);
    _db._pool->give_back(_pos);
}
soci::session& Database::Lease::session() { return _db._pool->at(_pos); }

void Database::executeScript(soci::session& s, Engine engine, const std::string& script) {
    if (engine == Engine::Sqlite) {
        auto* backend = static_cast<soci::sqlite3_session_backend*>(s.get_backend());
        char* error = nullptr;
        if (sqlite_api::sqlite3_exec(backend->conn_, script.c_str(), nullptr, nullptr, &error) != SQLITE_OK) {
            std::string message = error ? error : "unknown error";
            sqlite_api::sqlite3_free(error);
            throw std::runtime_error("migration failed: " + message);
        }
    } else {
        auto* backend = static_cast<soci::postgresql_session_backend*>(s.get_backend());
        PGresult* result = PQexec(backend->conn_, script.c_str());
        const auto status = PQresultStatus(result);
        std::string message = PQresultErrorMessage(result);
        PQclear(result);
        if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
            throw std::runtime_error("migration failed: " + message);
    }
}

bool isUniqueViolation(const std::exception& e) {
    const std::string what = e.what();
    return what.find("UNIQUE constraint failed") != std::string::npos ||
           what.find("duplicate key value") != std::string::npos || what.find("23505") != std::string::npos;
}

}  // namespace lumo::server::db
