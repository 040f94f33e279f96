#include "db/database.h"

#include <soci/postgresql/soci-postgresql.h>
#include <soci/sqlite3/soci-sqlite3.h>
#include <sqlite3.h>

#include <stdexcept>

namespace lumo::server::db {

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
        url.target = text;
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
}

static std::string quoteIdentifier(const std::string& name) {
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            throw std::invalid_argument("schema names are letters, digits and _");
    return "\"" + name + "\"";
}

Database::Database(const DatabaseUrl& url, const DatabaseOptions& options)
    : _engine(url.engine), _size(options.poolSize ? options.poolSize : 4),
      _pool(std::make_unique<soci::connection_pool>(_size)) {
    for (std::size_t i = 0; i < _size; ++i) {
        soci::session& s = _pool->at(i);
        if (_engine == Engine::Sqlite) {
            s.open(soci::sqlite3, "db=" + url.target + " timeout=10");
            configureSqlite(s);
        } else {
            s.open(soci::postgresql, url.target);
            if (!options.schema.empty()) s << "set search_path to " + quoteIdentifier(options.schema);
        }
    }
}

Database::~Database() = default;

void Database::begin(soci::session& s) {
    // IMMEDIATE takes the write lock up front, so two writers queue on the busy timeout
    // instead of one failing when it upgrades a read lock.
    if (_engine == Engine::Sqlite)
        s << "begin immediate";
    else
        s.begin();
}

Database::Lease::Lease(Database& db) : _db(db), _pos(db._pool->lease()) {}
Database::Lease::~Lease() { _db._pool->give_back(_pos); }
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
