#pragma once
// A statement on a pooled SQLite connection, prepared the first time the connection runs it
// and kept for its later requests, with rows read in place (text as views into SQLite's own
// buffers). For the few queries of every request, where preparing and copying each value
// through SOCI cost more than the query. The statement is reset when the query object goes,
// so no read stays open on the connection.

#include "db/database.h"

#include <optional>
#include <string_view>

namespace sqlite_api {  // where SOCI's headers put SQLite's declarations
struct sqlite3_stmt;
}

namespace lumo::server::db {

class SqliteQuery {
public:
    // `sql` must be a string literal (the cache keys on its address); `s` a session leased
    // from `db`, which must be a SQLite database.
    SqliteQuery(Database& db, soci::session& s, const char* sql);
    // Prepared for this object alone (where no Database is at hand), finalized with it.
    SqliteQuery(soci::session& s, const char* sql);
    ~SqliteQuery();
    SqliteQuery(const SqliteQuery&) = delete;
    SqliteQuery& operator=(const SqliteQuery&) = delete;

    // Parameters from 1, as in the SQL (?1, ?2, …).
    SqliteQuery& bind(int index, long long value);
    SqliteQuery& bind(int index, std::string_view text);
    SqliteQuery& bind(int index, double value);
    SqliteQuery& bindNull(int index);

    // Next row; false at the end. Throws std::runtime_error on an error.
    bool step();
    // Back to before the first row, to run again (bindings kept).
    void reset();

    // Columns from 0, of the current row; views are valid until the next step.
    bool isNull(int column) const;
    long long integer(int column) const;
    double real(int column) const;
    std::string_view text(int column) const;
    // nullopt for NULL (one call into SQLite where isNull and text take three).
    std::optional<std::string_view> optionalText(int column) const;

    // Rows the last finished insert, update or delete on this connection changed.
    long long changes() const;

private:
    sqlite_api::sqlite3_stmt* _stmt;
    bool _owned = false;
};

}  // namespace lumo::server::db
