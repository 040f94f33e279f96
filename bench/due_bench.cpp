// The database work of one GET /v1/srs/due?limit=50 (due ids, the day's new-card quota and new
// ids when the due ones fall short, the words of the cards) on one connection, for one learner
// of 1,000, 10,000 and 100,000 cards of which half are due. "Before" is the query that sorts
// every due card and the word lookup as they were, kept here as the reference; "after" is the
// server's code. SQLite in a temporary file; PostgreSQL too when LUMO_PG_URL is set.
#include <benchmark/benchmark.h>
#include <soci/postgresql/soci-postgresql.h>

#include "core/clock.h"
#include "db/database.h"
#include "db/migrations.h"
#include "srs/card_repository.h"
#include "vocab/vocab_repository.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <unistd.h>

using namespace lumo::server;

namespace {

// Times are in milliseconds, so a day is 86,400,000, and every run uses the same fixed "now",
// which keeps seeding and due dates identical from run to run.
constexpr Millis kDay = 86'400'000;
constexpr Millis kNow = 1'800'000'000'000;
// The request's limit and the daily quota of new cards that request() applies when the due cards
// fall short of 50.
constexpr int kLimit = 50;
constexpr int kNewPerDay = 20;

// The value doubles as the second benchmark argument, as part of the fixture's cache key and as
// part of its database or schema name.
enum Spread { Varied = 0, RunSeeds = 1 };

// Varied: stability from half a day to two years, due cards overdue by up to twice their
// stability, the others part-way to their due date. RunSeeds: bench/run's formulas (integer
// stability 1–50, whole days 1–40 since the review: many equal keys), half of them due.
void seed(db::Database& db, long long user, int cards, Spread spread) {
    // A fixed seed makes every fixture of the same size and spread hold the same cards on SQLite
    // and PostgreSQL alike.
    std::mt19937_64 rng(42);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<long long> ids, users, dues, reviews, created;
    std::vector<int> states;
    std::vector<double> stabilities;
    std::vector<soci::indicator> reviewed;
    std::vector<std::string> terms;
    for (long long id = 1; id <= cards; ++id) {
        ids.push_back(id);
        users.push_back(user);
        // Each card is created 1,000 days before now, one second apart by id, so creation times
        // never tie.
        created.push_back(kNow - 1000 * kDay + id * 1000);
        terms.push_back("word" + std::to_string(id));
        long long due = created.back(), review = 0;
        double stability = 0;
        int state = 0;
        // Every tenth card stays new (state 0, no review, due at creation); of the rest, ids
        // ending in 1 get state 1, ids ending in 2 get state 3, and the others state 2.
        if (spread == Varied && id % 10 != 0) {
            state = id % 10 == 1 ? 1 : id % 10 == 2 ? 3 : 2;
            // Log-uniform stability: unit 0 gives 0.5 days and unit 1 gives 0.5 × 1460 = 730 days.
            stability = std::exp(std::log(0.5) + unit(rng) * std::log(1460.0));
            // Five in nine reviewed cards due: half of all cards.
            const bool isDue = rng() % 9 < 5;
            // Days since the review: one to three times the stability for due cards, zero to one
            // times it for the others.
            const double days = stability * (isDue ? 1 + 2 * unit(rng) : unit(rng));
            review = kNow - static_cast<long long>(days * kDay);
            // For a due card the due date is review plus stability, at or before now; for example,
            // stability 10 and 25 days gives a review 25 days ago and a due date 15 days ago.
            // Other cards fall due at least a millisecond after now.
            due = isDue ? review + static_cast<long long>(stability * kDay)
                        : kNow + 1 + static_cast<long long>((stability - days) * kDay);
            // Truncating days and stability separately can leave a due card a millisecond past
            // now; the clamp keeps it due.
            due = isDue ? std::min<long long>(due, kNow) : due;
        } else if (spread == RunSeeds && id % 5 != 0) {
            state = 2;
            // Every fifth card stays new; the rest get stability 1–50, a review 1–40 whole days
            // ago, and, for ids whose remainder mod 8 is below 5, a due time up to six hours
            // before now, otherwise one to seven hours after.
            stability = 1 + static_cast<double>(id % 50);
            review = kNow - (1 + id % 40) * kDay;
            due = id % 8 < 5 ? kNow - (id % 7) * 3'600'000 : kNow + (1 + id % 7) * 3'600'000;
        }
        states.push_back(state);
        stabilities.push_back(stability);
        dues.push_back(due);
        reviews.push_back(review);
        // New cards get a null last_review through the indicator vector, which is bound alongside
        // the reviews.
        reviewed.push_back(state == 0 ? soci::i_null : soci::i_ok);
    }
    // Vectors bound with soci::use insert all cards in one statement per table, inside one write.
    db.write([&](soci::session& s) {
        // term_key takes the same value as term, and every row shares the same fixed text,
        // examples and source type.
        s << "insert into vocab_items (id, user_id, term, term_key, ipa, meaning_vi, source_sentence, examples, "
             "source_type, created_at) values (:id, :u, :t, :k, '/wɜːd/', 'một từ', 'This is a sentence.', "
             "'[{\"en\":\"An example.\",\"vi\":\"Một ví dụ.\"}]', 'manual', :c)",
            soci::use(ids), soci::use(users), soci::use(terms), soci::use(terms), soci::use(created);
        s << "insert into srs_cards (vocab_id, user_id, state, due, stability, difficulty, reps, last_review, "
             "created_at) values (:id, :u, :st, :d, :s, 5, 3, :lr, :c)",
            soci::use(ids), soci::use(users), soci::use(states), soci::use(dues), soci::use(stabilities),
            soci::use(reviews, reviewed), soci::use(created);
    });
    // Refreshes PostgreSQL's planner statistics after the bulk insert, so the timed queries are
    // planned against the seeded rows.
    if (db.isPostgres()) db.read([](soci::session& s) { s << "vacuum analyze"; });
}

// ---- before: the queries as they were -------------------------------------------------------

std::vector<long long> dueIdsBefore(soci::session& s, long long user, Millis now, int limit) {
    std::vector<long long> ids;
    long long id = 0;
    int isNew = 0;
    // Due reviewed cards, ordered by elapsed whole days over stability, highest first, then by due
    // date and id; now is bound twice because the statement names it twice.
    soci::statement st =
        (s.prepare << "select vocab_id from srs_cards where user_id = :u and state <> :new and due <= :now "
                      "order by ((:now2 - last_review) / 86400000) / stability desc, due, vocab_id limit :n",
         soci::use(user), soci::use(isNew), soci::use(now), soci::use(now), soci::use(limit), soci::into(id));
    // Rows come back one by one, with fetch() overwriting id each time.
    st.execute(false);
    while (st.fetch()) ids.push_back(id);
    return ids;
}

std::vector<long long> newIdsBefore(soci::session& s, long long user, int limit) {
    std::vector<long long> ids;
    // A quota of zero or less returns no ids without touching the database.
    if (limit <= 0) return ids;
    long long id = 0;
    int isNew = 0;
    soci::statement st = (s.prepare << "select vocab_id from srs_cards where user_id = :u and state = :new "
                                       "order by due, vocab_id limit :n",
                          soci::use(user), soci::use(isNew), soci::use(limit), soci::into(id));
    st.execute(false);
    while (st.fetch()) ids.push_back(id);
    return ids;
}

std::size_t wordsBefore(soci::session& s, long long user, const std::vector<long long>& ids) {
    if (ids.empty()) return 0;
    std::string sql = "select id, term, ipa, meaning_vi, source_sentence, examples, source_type, created_at "
                      "from vocab_items where user_id = :u and id in (";
    // One placeholder per id: three ids give "in (:p0, :p1, :p2)".
    for (std::size_t i = 0; i < ids.size(); ++i) sql += (i ? ", :p" : ":p") + std::to_string(i);
    sql += ")";
    long long id = 0, at = 0;
    std::string term, ipa, meaning, sentence, examples, type;
    soci::indicator a, b, c, d;
    soci::statement st(s);
    st.alloc();
    st.prepare(sql);
    st.exchange(soci::into(id));
    st.exchange(soci::into(term));
    // The indicators let the nullable columns come back null without an error.
    st.exchange(soci::into(ipa, a));
    st.exchange(soci::into(meaning, b));
    st.exchange(soci::into(sentence, c));
    st.exchange(soci::into(examples, d));
    st.exchange(soci::into(type));
    st.exchange(soci::into(at));
    // Uses bind in placeholder order, :u first and then each :p; v refers into ids, which outlives
    // the statement.
    st.exchange(soci::use(user));
    for (const auto& v : ids) st.exchange(soci::use(v));
    st.define_and_bind();
    st.execute(false);
    std::size_t n = 0;
    while (st.fetch()) ++n;
    // Only the row count is returned; the fetched values are discarded.
    return n;
}

// The route's sequence, as one read transaction.
template <class Due, class New, class Words>
std::size_t request(db::Database& db, long long user, Due due, New fresh, Words words) {
    return db.read([&](soci::session& s) {
        soci::transaction tr(s);
        auto ids = due(s);
        // New cards are added only when fewer than 50 are due.
        if (static_cast<int>(ids.size()) < kLimit) {
            // The quota is 20 minus the cards introduced in the last half day; with 45 due and 3
            // introduced, the quota is 17 and room is min(17, 5) = 5; a negative quota is clamped
            // to zero.
            const long long quota = kNewPerDay - srs::CardRepository(s).countIntroducedSince(user, kNow - kDay / 2);
            const long long room = std::min<long long>(quota, kLimit - static_cast<long long>(ids.size()));
            for (long long id : fresh(s, static_cast<int>(std::max<long long>(room, 0)))) ids.push_back(id);
        }
        const std::size_t n = words(s, ids);
        // Commits the read transaction once the words have been fetched.
        tr.commit();
        return n;
    });
}

// Both variants run through request(), so only the three queries differ between them.
std::size_t before(db::Database& db, long long user) {
    return request(
        db, user, [&](soci::session& s) { return dueIdsBefore(s, user, kNow, kLimit); },
        [&](soci::session& s, int n) { return newIdsBefore(s, user, n); },
        [&](soci::session& s, const std::vector<long long>& ids) { return wordsBefore(s, user, ids); });
}

std::size_t after(db::Database& db, long long user) {
    return request(
        db, user, [&](soci::session& s) { return srs::CardRepository(s).dueIds(user, kNow, kLimit); },
        [&](soci::session& s, int n) { return srs::CardRepository(s).newIds(user, n); },
        [&](soci::session& s, const std::vector<long long>& ids) {
            return vocab::VocabRepository(s).findMany(user, ids).size();
        });
}

// ---- databases ------------------------------------------------------------------------------

struct Fixture {
    std::unique_ptr<db::Database> db;
    long long user = 0;
    // Left empty for SQLite.
    std::string schema;  // PostgreSQL
};

std::string pgUrl() {
    const char* url = std::getenv("LUMO_PG_URL");
    // An empty result means no PostgreSQL benchmarks are registered and no schemas are dropped.
    return url ? url : "";
}

const std::filesystem::path& workDir() {
    static const auto dir = [] {
        // One directory per process id, created on first use and removed at the end of main().
        auto d = std::filesystem::temp_directory_path() / ("lumo-bench-due-" + std::to_string(getpid()));
        std::filesystem::create_directories(d);
        return d;
    }();
    return dir;
}

// Fixtures are cached by engine, size and spread, so seeding happens once and "before" and "after"
// time the same data; a default-made entry without a db is still to be built.
Fixture& fixture(bool postgres, int cards, Spread spread) {
    static std::map<std::tuple<bool, int, int>, Fixture> made;
    auto& f = made[{postgres, cards, spread}];
    if (f.db) return f;
    const std::string name = "due_" + std::to_string(cards) + "_" + std::to_string(spread);
    db::DatabaseOptions options;
    // One connection, as the header describes.
    options.poolSize = 1;
    db::DatabaseUrl url;
    if (postgres) {
        url = db::DatabaseUrl::parse(pgUrl());
        // The process id in the name keeps concurrent runs apart and lets dropSchemas() find
        // exactly these schemas.
        f.schema = "bench_" + name + "_" + std::to_string(getpid());
        soci::session s(soci::postgresql, url.target);
        s << "create schema " + f.schema;  // built from numbers only
        options.schema = f.schema;
    } else {
        url = db::DatabaseUrl::parse("sqlite:" + (workDir() / (name + ".db")).string());
    }
    f.db = std::make_unique<db::Database>(url, options);
    // Migrations take the fixed now as their time.
    db::migrate(*f.db, db::migrationsFor(f.db->engine()), kNow);
    f.db->write([&](soci::session& s) {
        // A single learner owns every card; its id is read back into the fixture.
        s << "insert into users (email, password_hash, created_at) values ('bench@example.com', 'x', 0)";
        s << "select id from users where email = 'bench@example.com'", soci::into(f.user);
    });
    seed(*f.db, f.user, cards, spread);
    // The two must agree before either is timed.
    const auto a = f.db->read([&](soci::session& s) { return dueIdsBefore(s, f.user, kNow, kLimit); });
    const auto b = f.db->read([&](soci::session& s) { return srs::CardRepository(s).dueIds(f.user, kNow, kLimit); });
    // The fixture is rejected, and the benchmark aborted, if the two orders differ.
    if (a != b) throw std::runtime_error("the due queue differs from the reference order");
    return f;
}

void dropSchemas() {
    if (pgUrl().empty()) return;
    soci::session s(soci::postgresql, db::DatabaseUrl::parse(pgUrl()).target);
    // Hides the notices that dropping with cascade would print.
    s << "set client_min_messages to warning";
    soci::rowset<std::string> rows = (s.prepare << "select nspname from pg_namespace where nspname like 'bench_due_%_" +
                                                       std::to_string(getpid()) + "'");
    // The names are copied out before any drop is issued on the same session.
    std::vector<std::string> names(rows.begin(), rows.end());
    for (const auto& n : names) s << "drop schema " + n + " cascade";
}

void run(benchmark::State& state, bool postgres, bool isAfter) {
    // The first argument is the card count and the second the spread.
    auto& f = fixture(postgres, static_cast<int>(state.range(0)), static_cast<Spread>(state.range(1)));
    std::size_t words = 0;
    for (auto _ : state) {
        words = isAfter ? after(*f.db, f.user) : before(*f.db, f.user);
        benchmark::DoNotOptimize(words);
    }
    // The word count from the last iteration, shown beside the timings.
    state.counters["words"] = static_cast<double>(words);
}

void args(benchmark::internal::Benchmark* b) {
    for (int cards : {1'000, 10'000, 100'000}) b->Args({cards, Varied});
    // RunSeeds is run at the largest size only.
    b->Args({100'000, RunSeeds});
    // runSeeds labels the second argument: 0 for Varied, 1 for RunSeeds.
    b->ArgNames({"cards", "runSeeds"})->Unit(benchmark::kMicrosecond);
}

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RegisterBenchmark("sqlite/before", [](benchmark::State& s) { run(s, false, false); })->Apply(args);
    benchmark::RegisterBenchmark("sqlite/after", [](benchmark::State& s) { run(s, false, true); })->Apply(args);
    if (!pgUrl().empty()) {
        benchmark::RegisterBenchmark("postgresql/before", [](benchmark::State& s) { run(s, true, false); })->Apply(args);
        benchmark::RegisterBenchmark("postgresql/after", [](benchmark::State& s) { run(s, true, true); })->Apply(args);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    // Cleanup follows all runs; remove_all takes an error code so that a failed removal does not
    // throw.
    dropSchemas();
    std::error_code ec;
    std::filesystem::remove_all(workDir(), ec);
    return 0;
}
