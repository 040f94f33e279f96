// The database and serialisation work of GET /v1/vocab?limit=200 for a learner with 10,000
// saved words, without HTTP: the list query through SOCI alone, with the answer written as
// JSON straight into a buffer or built as a document first (the earlier way), and what the
// route runs now (writeNewest).
#include "db/database.h"
#include "db/migrations.h"
#include "http/json_writer.h"
#include "vocab/vocab_item.h"
#include "vocab/vocab_repository.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>

using namespace lumo::server;

namespace {

// Number of rows seeded for the single user; every benchmark asks for 200 of them, so each one
// measures a limited query over a table far larger than the page.
constexpr int kWords = 10000;

// Builds one SQLite database file in the temp directory, migrated from version 0, with one user
// and kWords vocabulary rows; on destruction it removes the file and its WAL side files.
struct Fixture {
    std::filesystem::path file;
    std::unique_ptr<db::Database> db;
    long long user = 0;

    Fixture() {
        // The process id in the name keeps two runs at the same time from sharing a file.
        file = std::filesystem::temp_directory_path() / ("vocab-list-bench-" + std::to_string(::getpid()) + ".db");
        db = std::make_unique<db::Database>(db::DatabaseUrl::parse("sqlite:" + file.string()));
        db::migrate(*db, db::migrationsFor(db::Engine::Sqlite), 0);
        db->write([&](soci::session& s) {
            s << "insert into users (email, password_hash, created_at) values ('b@example.com', 'x', 0)";
            // Reads the id back with an unfiltered select, which gives the right id because the
            // fresh database holds only this user.
            s << "select id from users", soci::into(user);
            // A recursive CTE counting 1..kWords inserts every row in one statement; created_at
            // grows by 60000 per row, so each row has a distinct time and row 10000 is the newest.
            s << "with recursive n(i) as (select 1 union all select i + 1 from n where i < :w) "
                 "insert into vocab_items (user_id, term, term_key, ipa, meaning_vi, source_sentence, examples, "
                 "source_type, created_at) select :u, 'word' || i, 'word' || i, '/wɜːd/', 'từ số ' || i, "
                 "'This is sentence number ' || i || '.', '[{\"en\":\"An example.\",\"vi\":\"Một ví dụ.\"}]', "
                 "'manual', i * 60000 from n",
                soci::use(kWords), soci::use(user);
        });
    }
    ~Fixture() {
        // The database is closed first so SQLite lets go of the file before it and its -wal and
        // -shm companions are removed.
        db.reset();
        for (const char* suffix : {"", "-wal", "-shm"}) std::filesystem::remove(file.string() + suffix);
    }
};

// A function-local static: built by the first benchmark that calls it, shared by all of them, and
// destroyed at program exit.
Fixture& fixture() {
    static Fixture f;
    return f;
}

// Times the repository query and row mapping alone, with no serialisation.
void listOnly(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto items = f.db->read([&](soci::session& s) { return vocab::VocabRepository(s).list(f.user, 200); });
        benchmark::DoNotOptimize(items);
    }
}
BENCHMARK(listOnly);

void listAndWrite(benchmark::State& state) {
    auto& f = fixture();
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto items = f.db->read([&](soci::session& s) { return vocab::VocabRepository(s).list(f.user, 200); });
        // Reserves 64 bytes plus 320 per item, e.g. 64 + 200 × 320 = 64064 bytes for a full page,
        // so the writer should seldom need to grow.
        http::JsonWriter out(64 + items.size() * 320);
        out.beginObject().key("items").beginArray();
        for (const auto& item : items) vocab::writeJson(out, item);
        out.endArray().endObject();
        // Calling take() on an rvalue moves the finished text out of the writer.
        const std::string body = std::move(out).take();
        bytes = body.size();
        benchmark::DoNotOptimize(body);
    }
    // Records the size of the last body as a counter, so output sizes can be compared between
    // runs.
    state.counters["bytes"] = static_cast<double>(bytes);
}
BENCHMARK(listAndWrite);

// What the route runs: on SQLite the rows read in place from a statement kept prepared.
void writeNewest(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        // The reservation assumes a full page of 200, since the row count is not known before the
        // rows are written.
        http::JsonWriter out(64 + 200 * 320);
        out.beginObject().key("items").beginArray();
        // writeNewest gets both the database and the session and writes the items into the array
        // already open here; the enclosing object and array are opened and closed around the call.
        f.db->read([&](soci::session& s) { vocab::writeNewest(*f.db, s, out, f.user, 200); });
        out.endArray().endObject();
        const std::string body = std::move(out).take();
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(writeNewest);

// The document path: each item becomes an nlohmann::json value, and the whole tree is serialised
// only at the end.
void listAndDocument(benchmark::State& state) {
    auto& f = fixture();
    for (auto _ : state) {
        auto items = f.db->read([&](soci::session& s) { return vocab::VocabRepository(s).list(f.user, 200); });
        nlohmann::json out = nlohmann::json::array();
        for (const auto& item : items) out.push_back(vocab::toJson(item));
        // Indent -1 gives compact output, ensure_ascii false keeps the Vietnamese text as UTF-8,
        // and the replace handler substitutes invalid UTF-8 instead of throwing.
        std::string body = nlohmann::json{{"items", std::move(out)}}.dump(-1, ' ', false,
                                                                         nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(body);
    }
}
BENCHMARK(listAndDocument);

}  // namespace

BENCHMARK_MAIN();
