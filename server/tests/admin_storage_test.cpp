#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

#include <soci/postgresql/soci-postgresql.h>

#include "admin/admin.h"
#include "app/cli.h"
#include "auth/totp.h"
#include "db/migrations.h"
#include "support/test_server.h"

using namespace lumo::server;
using lumo::server::test::Json;

namespace {

class AdminTest : public test::ServerTest {
protected:
    int admin(const std::vector<std::string>& args, const std::string& password = "admin-pass1") {
        out.str("");
        err.str("");
        return admin::run(args, app().auth(), [&](const std::string&) { return password; }, out, err);
    }
    int loginStatus(const std::string& email, const std::string& password, const std::string& code = "") {
        Json body{{"email", email}, {"password", password}};
        if (!code.empty()) body["code"] = code;
        return client().post("/v1/auth/login", body).status;
    }
    std::ostringstream out, err;
};

TEST_F(AdminTest, CreatedUserCanSignInAndDuplicatesFail) {
    EXPECT_EQ(admin({"create-user", "Teacher@School.vn", "--teacher"}), 0) << err.str();
    EXPECT_EQ(loginStatus("teacher@school.vn", "admin-pass1"), 200);
    EXPECT_TRUE(app().auth().findUser("teacher@school.vn")->isTeacher);
    EXPECT_EQ(admin({"create-user", "teacher@school.vn"}), 1);
    EXPECT_NE(err.str().find("already exists"), std::string::npos);
    EXPECT_EQ(admin({"create-user", "short@school.vn"}, "12345"), 1);
}

TEST_F(AdminTest, EnableTwoFactorPrintsUriAndSecretThatWork) {
    registerUser("ana@example.com", "secret1");
    ASSERT_EQ(admin({"enable-2fa", "ana@example.com"}), 0) << err.str();
    std::istringstream lines(out.str());
    std::string uri, secret;
    std::getline(lines, uri);
    std::getline(lines, secret);
    EXPECT_EQ(uri, auth::otpauthUri("Lumo", "ana@example.com", secret));
    const auto key = crypto::fromBase32(secret);
    ASSERT_TRUE(key && key->size() == 20);
    EXPECT_EQ(loginStatus("ana@example.com", "secret1"), 401);
    EXPECT_EQ(loginStatus("ana@example.com", "secret1", auth::totpCode(*key, auth::totpStep(clock().now()))), 200);
    // The secret is not kept readable in the database.
    const auto stored = db().read([](soci::session& s) {
        std::string v;
        s << "select totp_secret from users", soci::into(v);
        return v;
    });
    EXPECT_EQ(stored.find(secret), std::string::npos);

    ASSERT_EQ(admin({"disable-2fa", "ana@example.com"}), 0);
    EXPECT_EQ(loginStatus("ana@example.com", "secret1"), 200);
}

TEST_F(AdminTest, ResetPasswordEndsSessionsAndTeacherRoleToggles) {
    const auto token = registerUser("ana@example.com", "secret1");
    ASSERT_EQ(admin({"reset-password", "ana@example.com"}, "brand-new-pw"), 0) << err.str();
    EXPECT_EQ(client().get("/v1/settings", token).status, 401);
    EXPECT_EQ(loginStatus("ana@example.com", "secret1"), 401);
    EXPECT_EQ(loginStatus("ana@example.com", "brand-new-pw"), 200);

    ASSERT_EQ(admin({"grant-teacher", "ana@example.com"}), 0);
    EXPECT_TRUE(app().auth().findUser("ana@example.com")->isTeacher);
    ASSERT_EQ(admin({"revoke-teacher", "ana@example.com"}), 0);
    EXPECT_FALSE(app().auth().findUser("ana@example.com")->isTeacher);
}

TEST_F(AdminTest, DatabaseFailureIsReportedWithoutThePasswordHash) {
    // The database refuses new accounts; its error would quote the statement's values.
    db().write([&](soci::session& s) {
        if (db().isPostgres()) {
            s << "create function refuse_users() returns trigger language plpgsql as "
                 "$$ begin raise exception 'refused'; end $$";
            s << "create trigger refuse_users before insert on users for each row execute function refuse_users()";
        } else {
            s << "create trigger refuse_users before insert on users begin select raise(abort, 'refused'); end";
        }
    });
    EXPECT_EQ(admin({"create-user", "new@school.vn"}), 1);
    EXPECT_NE(err.str().find("refused"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("$argon2id$"), std::string::npos) << err.str();
    EXPECT_EQ(err.str().find("admin-pass1"), std::string::npos) << err.str();
}

TEST_F(AdminTest, UnknownUsersAndBadUsageAreReported) {
    EXPECT_EQ(admin({"grant-teacher", "nobody@example.com"}), 1);
    EXPECT_NE(err.str().find("no account"), std::string::npos);
    EXPECT_EQ(admin({"enable-2fa"}), 2);
    EXPECT_EQ(admin({"frobnicate", "ana@example.com"}), 2);
    EXPECT_EQ(admin({"grant-teacher", "ana@example.com", "--teacher"}), 2);
}

TEST(CommandLine, FlagsAndAdminWords) {
    auto cl = parseCommandLine({"--db", "sqlite:/tmp/x.db", "admin", "create-user", "a@b.cc", "--data=/tmp/d"});
    EXPECT_TRUE(cl.admin);
    EXPECT_EQ(cl.adminArgs, (std::vector<std::string>{"create-user", "a@b.cc"}));
    EXPECT_EQ(cl.config.databaseUrl, "sqlite:/tmp/x.db");
    EXPECT_EQ(cl.config.dataDir, "/tmp/d");
    EXPECT_EQ(parseCommandLine({"--max-body", "1024"}).config.maxBodyBytes, 1024u);
    for (const std::vector<std::string>& bad : std::vector<std::vector<std::string>>{
             {"--listen", "nonsense"}, {"--db", "mysql://x"}, {"--max-body", "0"}, {"--threads"}, {"serve"}})
        EXPECT_THROW(parseCommandLine(bad), std::invalid_argument) << bad[0];
}

TEST(DatabaseUrl, PostgresUrlBecomesLibpqKeywords) {
    EXPECT_EQ(db::DatabaseUrl::parse("postgresql://lumo:p%40ss'w@127.0.0.1:5432/lumo?sslmode=require").target,
              "user='lumo' password='p@ss\\'w' host='127.0.0.1' port='5432' dbname='lumo' sslmode='require'");
    EXPECT_EQ(db::DatabaseUrl::parse("sqlite:/var/lib/lumo.db").target, "/var/lib/lumo.db");
}

class MigrationTest : public test::ServerTest {};

TEST_F(MigrationTest, AppliedOnceAndRecorded) {
    const auto expected = db::migrationsFor(db().engine());
    const auto recorded = db().read([](soci::session& s) {
        int n = 0;
        s << "select count(*) from schema_migrations", soci::into(n);
        return n;
    });
    EXPECT_EQ(recorded, static_cast<int>(expected.size()));
    EXPECT_EQ(db::migrate(db(), expected, clock().now()), 0);
}

TEST_F(MigrationTest, FailingMigrationLeavesNoTrace) {
    const std::vector<db::Migration> broken{
        {900, "half", "create table half_done (id integer); insert into no_such_table values (1);"}};
    EXPECT_THROW(db::migrate(db(), broken, clock().now()), std::exception);
    const auto [tables, recorded] = db().read([](soci::session& s) {
        int t = 0, r = 0;
        s << "select count(*) from schema_migrations where version = 900", soci::into(r);
        try {
            s << "select count(*) from half_done", soci::into(t);
            t = 1;
        } catch (const std::exception&) {
            t = 0;
        }
        return std::make_pair(t, r);
    });
    EXPECT_EQ(tables, 0);
    EXPECT_EQ(recorded, 0);
}

class ReconnectTest : public test::ServerTest {};

// What a database restart does to the pool: every open connection is cut by the server.
TEST_F(ReconnectTest, RequestsSucceedAfterTheDatabaseDroppedEveryConnection) {
    if (!test::usingPostgres()) GTEST_SKIP() << "PostgreSQL only";
    const auto token = registerUser("ana@example.com");
    ASSERT_EQ(client().post("/v1/vocab", {{"term", "cat"}}, token).status, 201);
    {
        soci::session admin(soci::postgresql, db::DatabaseUrl::parse(test::postgresUrl()).target);
        int cut = 0;
        admin << "select count(pg_terminate_backend(pid)) from pg_stat_activity "
                 "where datname = current_database() and pid <> pg_backend_pid()",
            soci::into(cut);
        ASSERT_GT(cut, 0);
    }
    // More requests than pooled connections, so each one has to come back.
    for (int i = 0; i < 8; ++i) {
        const auto r = client().get("/v1/vocab", token);
        ASSERT_EQ(r.status, 200) << i << ": " << r.body;
        EXPECT_EQ(r.json()["items"].size(), 1u);
    }
    // Writes too, in the test's own schema.
    EXPECT_EQ(client().post("/v1/vocab", {{"term", "dog"}}, token).status, 201);
    EXPECT_EQ(client().get("/v1/vocab", token).json()["items"].size(), 2u);
}

// The connection dies during the read itself (here the read ends its own backend): the lease
// saw a healthy connection, so only running the read again on a new one can answer.
TEST_F(ReconnectTest, AReadWhoseConnectionBrokeRunsOnceMoreAndOtherErrorsDoNot) {
    if (!test::usingPostgres()) GTEST_SKIP() << "PostgreSQL only";
    int runs = 0;
    const int answer = db().read([&](soci::session& s) {
        if (++runs == 1) s << "select pg_terminate_backend(pg_backend_pid())";
        int v = 0;
        s << "select 42", soci::into(v);
        return v;
    });
    EXPECT_EQ(answer, 42);
    EXPECT_EQ(runs, 2);

    runs = 0;
    EXPECT_THROW(db().read([&](soci::session& s) {
        ++runs;
        s << "select * from no_such_table";
    }),
                 std::exception);
    EXPECT_EQ(runs, 1);
}

// The real binary: start on a free port, answer, stop on SIGTERM, and keep what it
// acknowledged across kill -9.
class ServerProcess {
public:
    explicit ServerProcess(const std::filesystem::path& data) {
        int fds[2];
        if (::pipe(fds) != 0) throw std::runtime_error("pipe");
        _pid = ::fork();
        if (_pid == 0) {
            ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::setenv("LUMO_PWHASH_OPS", "1", 1);
            ::setenv("LUMO_PWHASH_MEM", "8192", 1);
            ::execl(LUMO_SERVER_BIN, LUMO_SERVER_BIN, "--listen", "127.0.0.1:0", "--data", data.c_str(), "--threads",
                    "2", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(fds[1]);
        _stderr = ::fdopen(fds[0], "r");
        char line[512];
        while (std::fgets(line, sizeof line, _stderr)) {
            const std::string text = line;
            const auto at = text.find("listening on ");
            if (at != std::string::npos) {
                port = static_cast<std::uint16_t>(std::stoi(text.substr(text.rfind(':') + 1)));
                break;
            }
        }
    }
    ~ServerProcess() {
        if (_pid > 0) {
            ::kill(_pid, SIGKILL);
            ::waitpid(_pid, nullptr, 0);
        }
        if (_stderr) std::fclose(_stderr);
    }
    int signalAndWait(int sig) {
        ::kill(_pid, sig);
        int status = 0;
        ::waitpid(_pid, &status, 0);
        _pid = -1;
        return status;
    }
    std::uint16_t port = 0;

private:
    pid_t _pid = -1;
    FILE* _stderr = nullptr;
};

TEST(ServerBinary, StopsCleanlyOnSigtermAndKeepsAnsweredWritesAfterKill) {
    if (test::usingPostgres()) GTEST_SKIP() << "the binary test runs on SQLite";
    test::ScratchDatabase scratch;
    const auto data = scratch.dir() / "data";
    {
        ServerProcess server(data);
        ASSERT_NE(server.port, 0);
        test::HttpClient client(server.port);
        EXPECT_EQ(client.get("/v1/health").json(), Json({{"ok", true}}));
        ASSERT_EQ(client.post("/v1/auth/register", {{"email", "ana@example.com"}, {"password", "secret1"}}).status, 200);
        const int status = server.signalAndWait(SIGKILL);
        EXPECT_TRUE(WIFSIGNALED(status));
    }
    EXPECT_TRUE(std::filesystem::exists(data / "secret.key"));
    EXPECT_EQ(std::filesystem::status(data / "secret.key").permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    for (const auto& entry : std::filesystem::directory_iterator(data))
        EXPECT_EQ(entry.path().filename().string().rfind("secret.key.", 0), std::string::npos)
            << "a temporary key file was left behind: " << entry.path();
    {
        ServerProcess server(data);
        ASSERT_NE(server.port, 0);
        test::HttpClient client(server.port);
        EXPECT_EQ(client.post("/v1/auth/login", {{"email", "ana@example.com"}, {"password", "secret1"}}).status, 200);
        const int status = server.signalAndWait(SIGTERM);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
}

}  // namespace
