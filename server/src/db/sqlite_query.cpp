/*
 * Wraps raw SQLite statements for the pooled connections. Database keeps one cache per pool slot
 * of statements prepared on first use and keyed by the SQL pointer, and SqliteQuery either borrows
 * one of those or prepares its own. Callers bind parameters, step through rows and read columns
 * straight from SQLite's buffers. When the query object goes, a borrowed statement is reset and
 * unbound for its next user, and an owned one is finalized.
 */
#include "db/sqlite_query.h"

#include <soci/sqlite3/soci-sqlite3.h>
#include <sqlite3.h>

#include <stdexcept>
#include <string>

namespace lumo::server::db {

using namespace sqlite_api;

namespace {
// Reaches the native handle inside SOCI's SQLite backend, so statements run on the same connection
// and transaction as the leased session.
sqlite3* connectionOf(soci::session& s) {
    return static_cast<soci::sqlite3_session_backend*>(s.get_backend())->conn_;
}
}  // namespace

void* Database::cachedSqliteStatement(soci::session& s, const char* sql) {
    if (_engine != Engine::Sqlite) throw std::logic_error("SqliteQuery on a PostgreSQL database");
    // There is one cache per pool slot because a prepared statement belongs to the connection that
    // prepared it; at() throws std::out_of_range for an index past the vector.
    auto& cache = _sqliteStatements.at(slotOf(s));
    if (const auto it = cache.find(sql); it != cache.end()) return it->second;
    sqlite3_stmt* stmt = nullptr;
    sqlite3* conn = connectionOf(s);
    // Nothing is cached on failure, so a later call with the same SQL tries to prepare again.
    if (sqlite3_prepare_v3(conn, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(conn));
    cache.emplace(sql, stmt);
    return stmt;
}

void Database::finalizeSqliteStatements() {
    for (auto& cache : _sqliteStatements) {
        // Every cached statement is finalized and its map cleared, so no finalized pointer can be
        // returned afterwards.
        for (auto& [sql, stmt] : cache) sqlite3_finalize(static_cast<sqlite3_stmt*>(stmt));
        cache.clear();
    }
}

SqliteQuery::SqliteQuery(Database& db, soci::session& s, const char* sql)
    : _stmt(static_cast<sqlite3_stmt*>(db.cachedSqliteStatement(s, sql))) {}

SqliteQuery::SqliteQuery(soci::session& s, const char* sql) : _owned(true) {
    sqlite3* conn = connectionOf(s);
    if (sqlite3_prepare_v2(conn, sql, -1, &_stmt, nullptr) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot prepare: ") + sqlite3_errmsg(conn));
}

SqliteQuery::~SqliteQuery() {
    if (_owned) {
        sqlite3_finalize(_stmt);
        return;
    }
    // The reset ends any open read and clear_bindings drops this use's values, so the next query
    // on the cached statement starts with no rows pending and all parameters NULL.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
}

void SqliteQuery::reset() { sqlite3_reset(_stmt); }

SqliteQuery& SqliteQuery::bind(int index, long long value) {
    if (sqlite3_bind_int64(_stmt, index, value) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot bind: ") + sqlite3_errmsg(sqlite3_db_handle(_stmt)));
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's view may end as soon as bind
    // returns.
    if (sqlite3_bind_text64(_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot bind: ") + sqlite3_errmsg(sqlite3_db_handle(_stmt)));
    return *this;
}

SqliteQuery& SqliteQuery::bind(int index, double value) {
    if (sqlite3_bind_double(_stmt, index, value) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot bind: ") + sqlite3_errmsg(sqlite3_db_handle(_stmt)));
    return *this;
}

SqliteQuery& SqliteQuery::bindNull(int index) {
    if (sqlite3_bind_null(_stmt, index) != SQLITE_OK)
        throw std::runtime_error(std::string("cannot bind: ") + sqlite3_errmsg(sqlite3_db_handle(_stmt)));
    return *this;
}

// Counts for the whole connection, so another statement finished on it since would be what this
// reports.
long long SqliteQuery::changes() const { return sqlite3_changes64(sqlite3_db_handle(_stmt)); }

bool SqliteQuery::step() {
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // Any other result, such as SQLITE_CONSTRAINT or SQLITE_BUSY, throws with the connection's
    // error message.
    throw std::runtime_error(std::string("query failed: ") + sqlite3_errmsg(sqlite3_db_handle(_stmt)));
}

bool SqliteQuery::isNull(int column) const { return sqlite3_column_type(_stmt, column) == SQLITE_NULL; }
long long SqliteQuery::integer(int column) const { return sqlite3_column_int64(_stmt, column); }
double SqliteQuery::real(int column) const { return sqlite3_column_double(_stmt, column); }

std::string_view SqliteQuery::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    // sqlite3_column_bytes is read after sqlite3_column_text so the length is that of the UTF-8
    // text; a NULL column gives an empty view.
    return data ? std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(_stmt, column)))
                : std::string_view();
}

std::optional<std::string_view> SqliteQuery::optionalText(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    if (!data) return std::nullopt;  // NULL (an empty text is "", not a null pointer)
    return std::string_view(data, static_cast<std::size_t>(sqlite3_column_bytes(_stmt, column)));
}

}  // namespace lumo::server::db
