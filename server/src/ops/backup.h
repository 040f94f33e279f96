#pragma once
// Backing up and restoring the SQLite database while the server may be running. PostgreSQL
// has its own tools (pg_dump, pg_restore): the commands say so instead of half-doing it.

#include <filesystem>
#include <string>

namespace lumo::server::ops {

// Copies the live database at `source` into a new file `destination` with SQLite's online
// backup (a consistent snapshot even while others write), then checks the copy's integrity.
// Refuses to overwrite. Throws std::runtime_error with the reason.
void backupSqlite(const std::filesystem::path& source, const std::filesystem::path& destination);

// Replaces the database at `target` with the backup `from` after checking that it is an intact
// Lumo database (integrity check, schema_migrations present); the previous file is kept beside
// it as <target>.before-restore-<seconds since 1970>. Answers that kept file's path (empty when
// there was no database yet). Throws std::runtime_error with the reason.
std::filesystem::path restoreSqlite(const std::filesystem::path& from, const std::filesystem::path& target);

// What to do instead for PostgreSQL.
std::string postgresBackupAdvice();

}  // namespace lumo::server::ops
