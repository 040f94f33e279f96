#pragma once
// One SOCI session pool over SQLite or PostgreSQL. Domains reach it through their
// repository classes, with parameterised SQL only.

#include <soci/soci.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <mutex>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <vector>

namespace lumo::server::db {

enum class Engine { Sqlite, Postgres };

struct DatabaseUrl {
    Engine engine = Engine::Sqlite;
    std::string target;  // SQLite file path, or the libpq connection URL
    // "sqlite:PATH", "postgresql://…" or "postgres://…"; throws std::invalid_argument.
    static DatabaseUrl parse(const std::string& text);
};

struct DatabaseOptions {
    std::size_t poolSize = 0;  // 0: four
    // PostgreSQL only: every connection works in this schema (tests use a fresh one each).
    std::string schema;
};

class Database {
public:
    Database(const DatabaseUrl& url, const DatabaseOptions& options = {});
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    Engine engine() const { return _engine; }
    bool isPostgres() const { return _engine == Engine::Postgres; }
    // Pool use, for the metrics page.
    std::size_t poolSize() const { return _size; }
    std::size_t inUse() const { return _inUse.load(std::memory_order_relaxed); }
    std::uint64_t waits() const { return _waits.load(std::memory_order_relaxed); }

    // One transaction; committed when fn returns, rolled back when it throws. On SQLite,
    // which has one writer at a time, the writes of concurrent requests are queued to one
    // thread that runs them back to back in a shared transaction, each in a savepoint of its
    // own (a failing one is undone alone), and commits them together: one commit instead of
    // one each, and no sleeping in SQLite's busy handler. fn's answer comes after the commit.
    template <class Fn>
    auto write(Fn&& fn) {
        using Result = std::invoke_result_t<Fn&, soci::session&>;
        if (_engine == Engine::Sqlite) {
            if constexpr (std::is_void_v<Result>) {
                queueWrite([&](soci::session& s) { fn(s); });
            } else {
                std::optional<Result> result;
                queueWrite([&](soci::session& s) { result.emplace(fn(s)); });
                return std::move(*result);
            }
        } else {
            Lease lease(*this);
            soci::session& s = lease.session();
            try {
                s.begin();
            } catch (...) {
                // Nothing was sent but the BEGIN: a connection found broken here is opened again.
                if (!reopenIfBroken(s)) throw;
                s.begin();
            }
            try {
                if constexpr (std::is_void_v<Result>) {
                    fn(s);
                    s.commit();
                } else {
                    auto result = fn(s);
                    s.commit();
                    return result;
                }
            } catch (...) {
                try {
                    s.rollback();
                } catch (...) {
                }
                throw;
            }
        }
    }

    // Reads outside an explicit transaction. A read that failed because its connection broke
    // (the server ended it after the lease looked at it) runs once more on a new connection:
    // fn only reads, so running it again is safe.
    template <class Fn>
    auto read(Fn&& fn) {
        Lease lease(*this);
        try {
            return fn(lease.session());
        } catch (...) {
            if (!reopenIfBroken(lease.session())) throw;
        }
        return fn(lease.session());
    }

    // Runs a script of several statements through the engine's native interface
    // (migrations only; never with outside input).
    static void executeScript(soci::session& s, Engine engine, const std::string& script);

    class Lease {
    public:
        explicit Lease(Database& db);
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        soci::session& session();

    private:
        Database& _db;
        std::size_t _pos;
    };

private:
    friend class SqliteQuery;
    class WriteQueue;
    // Runs fn on the writing thread and waits for its commit; rethrows what fn (or the commit)
    // threw.
    void queueWrite(const std::function<void(soci::session&)>& fn);
    void* cachedSqliteStatement(soci::session& s, const char* sql);
    void finalizeSqliteStatements();
    std::size_t slotOf(const soci::session& s) const;

    void ensureConnected(soci::session& s);
    // PostgreSQL: true when the connection was found broken and has been opened again.
    bool reopenIfBroken(soci::session& s);

    Engine _engine;
    std::string _searchPath;  // PostgreSQL: the statement that selects the configured schema
    std::size_t _size;
    std::unique_ptr<soci::connection_pool> _pool;
    std::atomic<std::size_t> _inUse{0};
    std::atomic<std::uint64_t> _waits{0};
    std::unique_ptr<WriteQueue> _writes;  // SQLite only
    // Per pooled connection: statements kept prepared (SqliteQuery), keyed by their SQL.
    std::vector<std::unordered_map<const char*, void*>> _sqliteStatements;
};

// True when a SOCI error is a unique-constraint violation (both engines).
bool isUniqueViolation(const std::exception& e);

}  // namespace lumo::server::db
