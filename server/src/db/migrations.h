#pragma once
// Versioned schema files per engine, compiled into the binary, applied at start.

#include <string>
#include <vector>

#include "core/clock.h"
#include "db/database.h"

namespace lumo::server::db {

struct EmbeddedMigration {
    const char* file;  // "NNN_name.sql"
    const char* sql;
};

const std::vector<EmbeddedMigration>& embedded_sqlite();
const std::vector<EmbeddedMigration>& embedded_postgresql();

struct Migration {
    int version;
    std::string name;
    std::string sql;
};

// Parsed and sorted; throws on a malformed file name or a repeated version.
std::vector<Migration> migrationsFor(Engine engine);

// Applies the missing migrations, each in its own transaction, and records them in
// schema_migrations. Returns how many were applied.
int migrate(Database& db, const std::vector<Migration>& migrations, Millis now);

}  // namespace lumo::server::db
