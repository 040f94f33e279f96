/*
 * Copies SQLite databases with the online backup API for backup and restore commands. backupSqlite
 * opens the source read-only, creates a new destination, copies into it step by step, checks the
 * result and deletes it on any failure. restoreSqlite checks the backup first, keeps a snapshot of
 * the current file through backupSqlite, then copies the backup into the live file and checks it
 * again. Every connection comes from open, which sets a busy timeout, and Handle closes it when it
 * leaves scope.
 */
#include "ops/backup.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace lumo::server::ops {

namespace fs = std::filesystem;

namespace {

struct Closer {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Handle = std::unique_ptr<sqlite3, Closer>;

// The pointer is wrapped before rc is checked because sqlite3_open_v2 can hand back a connection
// even on failure, which must still be closed; its message is preferred over the generic text of
// the code.
Handle open(const fs::path& path, int flags) {
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    Handle handle(db);
    if (rc != SQLITE_OK)
        throw std::runtime_error("cannot open " + path.string() + ": " + (db ? sqlite3_errmsg(db) : sqlite3_errstr(rc)));
    // A locked database is retried for up to 10 seconds before a statement reports SQLITE_BUSY.
    sqlite3_busy_timeout(db, 10000);
    return handle;
}

// Pages are copied in steps so writers of the live database are held up only briefly.
void copy(sqlite3* from, sqlite3* to, const std::string& what) {
    // Copies 256 pages per step: SQLITE_OK continues, SQLITE_BUSY or SQLITE_LOCKED waits 20 ms and
    // retries, and any other code, SQLITE_DONE included, ends the loop. finish runs on every path,
    // so the backup object is released before any throw.
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) throw std::runtime_error(what + ": " + sqlite3_errmsg(to));
    int rc;
    do {
        rc = sqlite3_backup_step(backup, 256);
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    } while (rc == SQLITE_OK || rc == SQLITE_BUSY || rc == SQLITE_LOCKED);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) throw std::runtime_error(what + ": " + sqlite3_errstr(rc));
}

// Returns the first column of the first row as text, or "" when there is no row or the value is
// NULL.
std::string scalar(sqlite3* db, const char* sql) {
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, sql, -1, &st, nullptr) != SQLITE_OK) throw std::runtime_error(sqlite3_errmsg(db));
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0))
        out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    sqlite3_finalize(st);
    return out;
}

// integrity_check answers "ok" or a list of problems; a file that is not a database fails already
// at prepare and is reported as such. The table count must be exactly "1".
void checkIntact(sqlite3* db, const fs::path& path) {
    std::string integrity;
    try {
        integrity = scalar(db, "pragma integrity_check");
    } catch (const std::exception& e) {
        throw std::runtime_error(path.string() + " is not an SQLite database: " + e.what());
    }
    if (integrity != "ok") throw std::runtime_error(path.string() + " is damaged: " + integrity);
    if (scalar(db, "select count(*) from sqlite_master where type = 'table' and name = 'schema_migrations'") != "1")
        throw std::runtime_error(path.string() + " is not a Lumo database (no schema_migrations table)");
}

}  // namespace

void backupSqlite(const fs::path& source, const fs::path& destination) {
    if (!fs::exists(source)) throw std::runtime_error("no database at " + source.string());
    // Refusing an existing destination keeps the cleanup below from removing a file this call did
    // not create.
    if (fs::exists(destination)) throw std::runtime_error(destination.string() + " exists already; choose a new name");
    auto from = open(source, SQLITE_OPEN_READONLY);
    {
        auto to = open(destination, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        try {
            copy(from.get(), to.get(), "backup to " + destination.string());
            checkIntact(to.get(), destination);
        } catch (...) {
            // The connection is closed before the file is removed.
            to.reset();
            fs::remove(destination);
            throw;
        }
    }
    // After the connection is closed, only the owner may read or write the copy.
    fs::permissions(destination, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
}

fs::path restoreSqlite(const fs::path& from, const fs::path& target) {
    if (!fs::exists(from)) throw std::runtime_error("no backup at " + from.string());
    auto backup = open(from, SQLITE_OPEN_READONLY);
    // The backup is checked before anything touches the target, so a bad file leaves the live
    // database as it was.
    checkIntact(backup.get(), from);

    fs::path kept;
    if (fs::exists(target)) {
        // The suffix counts whole seconds, so a second restore within the same second names an
        // existing file, and backupSqlite throws.
        const auto seconds =
            std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
        kept = target;
        kept += ".before-restore-" + std::to_string(seconds);
        // A consistent copy of the current data first, so a restore can itself be undone.
        backupSqlite(target, kept);
    }
    // Copied into the live file (not renamed over it): the backup API takes the database's
    // locks, so a server that still runs sees either the old or the new data, never a mix.
    auto live = open(target, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
    copy(backup.get(), live.get(), "restore into " + target.string());
    // If this check throws, the kept snapshot is still beside the target to restore from.
    checkIntact(live.get(), target);
    // kept stays empty when the target did not exist.
    return kept;
}

std::string postgresBackupAdvice() {
    return "This server uses PostgreSQL: back it up with PostgreSQL's own tools, e.g.\n"
           "  pg_dump --format=custom --file=lumo-$(date +%F).dump DATABASE\n"
           "and restore with\n"
           "  pg_restore --clean --if-exists --dbname=DATABASE lumo-YYYY-MM-DD.dump\n"
           "Keep the server key (LUMO_SECRET_KEY or <data>/secret.key) with the dump: stored secrets need it.\n";
}

}  // namespace lumo::server::ops
