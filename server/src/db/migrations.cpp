/*
 * Turns the migration scripts embedded for an engine into a list ordered by version, then applies
 * each one that schema_migrations does not yet record. Each script runs through Database::write
 * with its own record, so a failing script is rolled back together with that record. migrate
 * applies the list exactly as it is given, so migrationsFor's sorting and checks are what keep it
 * ordered.
 */
#include "db/migrations.h"

#include <algorithm>
#include <set>
#include <stdexcept>

namespace lumo::server::db {

std::vector<Migration> migrationsFor(Engine engine) {
    const auto& embedded = engine == Engine::Sqlite ? embedded_sqlite() : embedded_postgresql();
    std::vector<Migration> out;
    std::set<int> seen;
    for (const auto& m : embedded) {
        const std::string file = m.file;
        const auto underscore = file.find('_');
        // The prefix before the first underscore must be non-empty and all digits:
        // "012_devices.sql" gives version 12 and name "devices", while "devices.sql" or "_x.sql"
        // throws.
        if (underscore == std::string::npos || underscore == 0 ||
            !std::all_of(file.begin(), file.begin() + static_cast<long>(underscore), ::isdigit))
            throw std::runtime_error("migration file name must be NNN_name.sql: " + file);
        const int version = std::stoi(file.substr(0, underscore));
        if (!seen.insert(version).second) throw std::runtime_error("two migrations share version in " + file);
        auto name = file.substr(underscore + 1);
        if (name.size() > 4 && name.ends_with(".sql")) name.resize(name.size() - 4);
        out.push_back({version, name, m.sql});
    }
    // Sorted because migrate applies the list in order, whatever order the embedded files came in.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) { return a.version < b.version; });
    return out;
}

int migrate(Database& db, const std::vector<Migration>& migrations, Millis now) {
    db.write([&](soci::session& s) {
        s << "create table if not exists schema_migrations ("
             "version integer primary key, name text not null, applied_at bigint not null)";
    });
    int applied = 0;
    for (const auto& m : migrations) {
        const bool done = db.write([&](soci::session& s) {
            // Several instances may start at once on one PostgreSQL.
            if (db.isPostgres()) s << "select pg_advisory_xact_lock(7420815)";
            int count = 0;
            s << "select count(*) from schema_migrations where version = :v", soci::use(m.version),
                soci::into(count);
            // A migration already recorded returns false and is not counted; a script that throws
            // rolls back and propagates, so the remaining migrations are not run.
            if (count > 0) return false;
            Database::executeScript(s, db.engine(), m.sql);
            long long at = now;
            s << "insert into schema_migrations (version, name, applied_at) values (:v, :n, :a)",
                soci::use(m.version), soci::use(m.name), soci::use(at);
            return true;
        });
        if (done) ++applied;
    }
    return applied;
}

}  // namespace lumo::server::db
