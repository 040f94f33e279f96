// SQLite writes go through one queue and share transactions: each write must still commit or
// fail on its own, and what was answered must be on disk even if the process is killed.
#include "db/database.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

namespace lumo::server {
namespace {

namespace fs = std::filesystem;

// Each test gets a fresh directory holding one SQLite file with table t, created through a write
// before the test opens its own Database on the same url.
class SqliteWrites : public ::testing::Test {
protected:
    void SetUp() override {
        // Naming the directory by process id keeps test runs in separate processes from sharing a
        // database file.
        dir = fs::temp_directory_path() / ("lumo-db-test-" + std::to_string(::getpid()));
        fs::create_directories(dir);
        url = "sqlite:" + (dir / "t.db").string();
        // This Database is destroyed when SetUp returns, so the table must already be on disk for
        // the test's own connection to see it.
        db::Database d(db::DatabaseUrl::parse(url));
        d.write([](soci::session& s) { s << "create table t (id integer primary key, v integer not null)"; });
    }
    void TearDown() override { fs::remove_all(dir); }
    // The where text is pasted into the SQL as it stands. The default counts every row.
    long long count(db::Database& d, const std::string& where = "1 = 1") {
        return d.read([&](soci::session& s) {
            long long n = 0;
            s << "select count(*) from t where " + where, soci::into(n);
            return n;
        });
    }
    fs::path dir;
    std::string url;
};

// Values are t * 1000 + i, so all 480 are distinct. Every multiple of 7 throws after its insert:
// for example t = 1, i = 1 gives 1001 = 7 * 143, which is refused.
TEST_F(SqliteWrites, concurrentWritesCommitOrFailEachOnItsOwn) {
    db::Database d(db::DatabaseUrl::parse(url));
    constexpr int kThreads = 8, kEach = 60;
    std::atomic<int> failures{0}, wrongAnswers{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                const int v = t * 1000 + i;
                try {
                    const long long id = d.write([&](soci::session& s) {
                        s << "insert into t (v) values (:v)", soci::use(v);
                        // Throwing after the insert checks that rolling back undoes this write's
                        // own row and leaves rows of writes sharing the transaction in place.
                        if (v % 7 == 0) throw std::runtime_error("refused");  // after its insert
                        long long last = 0;
                        // Reading the row back inside the same write shows the write sees its own
                        // insert. A non-positive id counts as a wrong answer.
                        s << "select max(id) from t where v = :v", soci::use(v), soci::into(last);
                        return last;
                    });
                    if (id <= 0) ++wrongAnswers;
                } catch (const std::runtime_error& e) {
                    // Any other message means one write's failure leaked into a write that did
                    // nothing wrong.
                    if (std::string(e.what()) != "refused") ++wrongAnswers;
                    ++failures;
                }
            }
        });
    for (auto& th : threads) th.join();
    // The expected number of refusals is recomputed from the same formula, independently of what
    // the threads saw.
    int refused = 0;
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < kEach; ++i) refused += (t * 1000 + i) % 7 == 0;
    EXPECT_EQ(wrongAnswers.load(), 0);
    EXPECT_EQ(failures.load(), refused);
    EXPECT_EQ(count(d), kThreads * kEach - refused);
    EXPECT_EQ(count(d, "v % 7 = 0"), 0) << "a refused write is undone, with nothing else";
}

TEST_F(SqliteWrites, aWriteInsideAWriteIsRefusedInsteadOfHanging) {
    db::Database d(db::DatabaseUrl::parse(url));
    // A nested write must throw logic_error rather than wait forever on the queue it already
    // holds.
    EXPECT_THROW(d.write([&](soci::session&) { d.write([](soci::session&) {}); }), std::logic_error);
    d.write([](soci::session& s) { s << "insert into t (v) values (1)"; });
    EXPECT_EQ(count(d), 1) << "the queue still works";
}

// A child process writes from 4 threads without end and reports each value over a pipe once its
// write has returned. The parent kills the child and then checks that every reported value is
// stored.
TEST_F(SqliteWrites, everyAnsweredWriteSurvivesAKilledProcess) {
    int pipeFds[2];
    ASSERT_EQ(::pipe(pipeFds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(pipeFds[0]);
        db::Database d(db::DatabaseUrl::parse(url));
        std::vector<std::thread> writers;
        for (int t = 0; t < 4; ++t)
            writers.emplace_back([&, t] {
                for (int i = 0;; ++i) {
                    const int v = t * 1000000 + i;
                    d.write([&](soci::session& s) { s << "insert into t (v) values (:v)", soci::use(v); });
                    // Answered: tell the parent which write it was.
                    if (::write(pipeFds[1], &v, sizeof v) != sizeof v) ::_exit(1);
                }
            });
        for (auto& w : writers) w.join();
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::vector<int> answered;
    int v = 0;
    while (answered.size() < 2000 && ::read(pipeFds[0], &v, sizeof v) == sizeof v) answered.push_back(v);
    ::kill(child, SIGKILL);
    while (::read(pipeFds[0], &v, sizeof v) == sizeof v) answered.push_back(v);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // This confirms the child died from the kill, not by exiting through _exit.
    ASSERT_TRUE(WIFSIGNALED(status));
    ASSERT_GE(answered.size(), 2000u);

    // A new connection after the kill reads only what reached the file.
    db::Database d(db::DatabaseUrl::parse(url));
    std::vector<int> stored;
    d.read([&](soci::session& s) {
        int value = 0;
        soci::statement st = (s.prepare << "select v from t", soci::into(value));
        st.execute(false);
        while (st.fetch()) stored.push_back(value);
    });
    // Sorting lets each answered value be found with binary_search.
    std::sort(stored.begin(), stored.end());
    for (const int a : answered)
        ASSERT_TRUE(std::binary_search(stored.begin(), stored.end(), a)) << "answered write " << a << " was lost";
}

}  // namespace
}  // namespace lumo::server
