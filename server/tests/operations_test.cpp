// What an operator relies on: the metrics page, structured logs, backup and restore.
#include <gtest/gtest.h>

#include <sqlite3.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>

#include "admin/rotate_key.h"
#include "ops/backup.h"
#include "ops/metrics.h"
#include "support/test_server.h"

using namespace lumo::server;

namespace {

// Prometheus text format: "name{labels} value" lines, # comments. Fails the test on a line
// that does not parse, so the page a scraper reads stays well-formed.
std::map<std::string, double> parseExposition(const std::string& text) {
    // Matches a metric name, an optional brace block of name="value" labels where values may hold
    // escapes, one space, then a number, NaN or ±Inf.
    static const std::regex sample(R"re(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{([a-zA-Z_][a-zA-Z0-9_]*="([^"\\]|\\.)*",?)*\})? (NaN|[+-]Inf|[-+0-9.eE]+)$)re");
    std::map<std::string, double> out;
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        // Any other "#" line is not skipped here, so it fails the sample-line check below.
        if (line.empty() || line.starts_with("# HELP ") || line.starts_with("# TYPE ")) continue;
        std::smatch m;
        EXPECT_TRUE(std::regex_match(line, m, sample)) << "not a sample line: " << line;
        // The key is everything before the last space, name and labels together. The value has no
        // spaces, so a space inside a label value still splits correctly.
        const auto space = line.rfind(' ');
        // std::stod also reads "+Inf" and "NaN", so those values are kept as doubles.
        out[line.substr(0, space)] = std::stod(line.substr(space + 1));
    }
    return out;
}

class Metrics : public test::ServerTest {
protected:
    // Port 0 lets the system choose a free port, which metricsPort() then reports.
    void configure(AppConfig& config) override { config.metricsListen = "127.0.0.1:0"; }
};

TEST_F(Metrics, CountsRequestsByRouteAndStatusOnItsOwnListener) {
    ASSERT_NE(app().metricsPort(), 0);
    ASSERT_NE(app().metricsPort(), app().port());
    const auto token = registerUser("ops@example.com");
    // Three signed-in requests get 200 and one without a token gets 401, so the route sees four
    // requests across two statuses.
    for (int i = 0; i < 3; ++i) ASSERT_EQ(client().get("/v1/vocab?limit=200", token).status, 200);
    ASSERT_EQ(client().get("/v1/vocab?limit=200").status, 401);
    // The numeric segment must not leak into any label; the check over all samples below confirms
    // that.
    ASSERT_EQ(client().get("/v1/srs/123456/nothing-here", token).status, 404);

    const test::HttpClient scraper(app().metricsPort());
    const auto page = scraper.get("/metrics");
    ASSERT_EQ(page.status, 200);
    EXPECT_TRUE(page.header("content-type").starts_with("text/plain; version=0.0.4"));
    const auto samples = parseExposition(page.body);

    EXPECT_EQ(samples.at(R"(lumo_http_requests_total{method="GET",route="/v1/vocab",status="200"})"), 3);
    EXPECT_EQ(samples.at(R"(lumo_http_requests_total{method="GET",route="/v1/vocab",status="401"})"), 1);
    // Raw paths never become series: the unmatched request is counted under one name.
    EXPECT_EQ(samples.at(R"(lumo_http_requests_total{method="ANY",route="unmatched",status="404"})"), 1);
    for (const auto& [name, value] : samples) EXPECT_EQ(name.find("123456"), std::string::npos) << name;
    // The duration histogram has no status label, so it counts all four /v1/vocab requests: 3 + 1.
    EXPECT_EQ(samples.at(R"(lumo_http_request_duration_seconds_count{method="GET",route="/v1/vocab"})"), 4);
    EXPECT_EQ(samples.at(R"(lumo_http_request_duration_seconds_bucket{method="GET",route="/v1/vocab",le="+Inf"})"),
              4);
    EXPECT_GT(samples.at("lumo_db_pool_size"), 0);
    // No connection is still checked out once the requests have finished.
    EXPECT_EQ(samples.at("lumo_db_pool_in_use"), 0);

    // The API listener does not serve the page.
    EXPECT_EQ(client().get("/metrics").status, 404);
}

TEST(MetricsRegistry, HistogramBucketsAreCumulative) {
    ops::Metrics m;
    m.setRoutes({"GET /v1/a"});
    // 0.0001 falls in the 0.0005 bucket (1). The two 0.003 values reach 0.005 (3), 0.2 reaches
    // 0.25 (4), and 9.0 lands only in +Inf (5). Each bucket includes all smaller ones. The 0
    // refers to the first route given to setRoutes.
    for (double s : {0.0001, 0.003, 0.003, 0.2, 9.0}) m.request(0, 200, s);
    m.timing("ocr", 0.04);
    const auto samples = parseExposition(m.render());
    const std::string b = R"(lumo_http_request_duration_seconds_bucket{method="GET",route="/v1/a",le=")";
    EXPECT_EQ(samples.at(b + R"(0.0005"})"), 1);
    EXPECT_EQ(samples.at(b + R"(0.005"})"), 3);
    EXPECT_EQ(samples.at(b + R"(0.25"})"), 4);
    EXPECT_EQ(samples.at(b + R"(2.5"})"), 4);
    EXPECT_EQ(samples.at(b + R"(+Inf"})"), 5);
    EXPECT_EQ(samples.at(R"(lumo_work_duration_seconds_count{work="ocr"})"), 1);
}

TEST(MetricsListen, RefusesAnAddressBeyondLoopback) {
    for (const char* host : {"127.0.0.1", "127.8.0.1", "::1", "localhost"}) EXPECT_TRUE(http::isLoopbackHost(host)) << host;
    for (const char* host : {"0.0.0.0", "10.0.0.7", "::", "example.org"}) EXPECT_FALSE(http::isLoopbackHost(host)) << host;
}

class JsonLog : public test::ServerTest {
protected:
    void configure(AppConfig& config) override { config.jsonLog = true; }
};

TEST_F(JsonLog, AccessLinesAreObjectsWithoutTheQueryValues) {
    const auto token = registerUser("log@example.com");
    // Dividing by 100 accepts any 2xx status.
    ASSERT_EQ(client().get("/v1/dictionary/lookup?word=secretword", token).status / 100, 2);
    bool seen = false;
    for (const auto& line : logLines()) {
        const auto entry = nlohmann::json::parse(line, nullptr, false);
        // Parsing with exceptions off marks non-JSON lines as discarded, and those are skipped
        // along with non-access entries.
        if (entry.is_discarded() || entry.value("type", "") != "access") continue;
        if (entry.value("path", "").starts_with("/v1/dictionary/lookup")) {
            seen = true;
            EXPECT_EQ(entry["method"], "GET");
            EXPECT_EQ(entry["status"], 200);
            EXPECT_TRUE(entry["ms"].is_number());
            // The word appears only as a query value, so finding it anywhere in the line would
            // mean query values are being logged.
            EXPECT_EQ(line.find("secretword"), std::string::npos) << line;
        }
    }
    EXPECT_TRUE(seen);
}

// ------------------------------------------------------------------ backup and restore

int userCount(const std::filesystem::path& file) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* st = nullptr;
    // Stays -1 when the file cannot be opened or has no users table, so a broken copy never counts
    // as zero users.
    int n = -1;
    if (sqlite3_prepare_v2(db, "select count(*) from users", -1, &st, nullptr) == SQLITE_OK &&
        sqlite3_step(st) == SQLITE_ROW)
        n = sqlite3_column_int(st, 0);
    // sqlite3_finalize and sqlite3_close accept a null handle, so cleanup runs on every path.
    sqlite3_finalize(st);
    sqlite3_close(db);
    return n;
}

class Backup : public test::ServerTest {};

TEST_F(Backup, RoundTripWhileTheServerRuns) {
    if (test::usingPostgres()) GTEST_SKIP() << "PostgreSQL is backed up with pg_dump";
    // For SQLite the parsed target is the database file path, and the backup files are written
    // beside it.
    const auto live = db::DatabaseUrl::parse(app().config().databaseUrl).target;
    registerUser("first@example.com");
    const auto dir = std::filesystem::path(live).parent_path();
    const auto copy = dir / "copy.db";
    ops::backupSqlite(live, copy);
    EXPECT_EQ(userCount(copy), 1);
    // The second backup to the same path must throw rather than replace the first copy.
    EXPECT_THROW(ops::backupSqlite(live, copy), std::runtime_error) << "an existing file is never overwritten";

    registerUser("second@example.com");
    ASSERT_EQ(userCount(live), 2);
    // restoreSqlite returns the path where it put the database it replaced.
    const auto kept = ops::restoreSqlite(copy, live);
    EXPECT_EQ(userCount(live), 1);
    EXPECT_EQ(userCount(kept), 2) << "the data replaced by the restore is kept beside it";
    // The running server reads the restored data.
    EXPECT_EQ(client().post("/v1/auth/login", {{"email", "second@example.com"}, {"password", "secret123"}}).status,
              401);
    // The password literal is the one registerUser is assumed to use; the 401 for the second user
    // shows the server reads the restored file.
    EXPECT_EQ(client().post("/v1/auth/login", {{"email", "first@example.com"}, {"password", "secret123"}}).status,
              200);
}

TEST_F(Backup, RestoreRefusesWhatIsNotAnIntactLumoDatabase) {
    if (test::usingPostgres()) GTEST_SKIP() << "PostgreSQL is backed up with pg_dump";
    const auto live = db::DatabaseUrl::parse(app().config().databaseUrl).target;
    const auto dir = std::filesystem::path(live).parent_path();
    registerUser("keep@example.com");

    const auto garbage = dir / "garbage.db";
    { std::ofstream(garbage) << "this is not a database at all, just some text that is long enough"; }
    EXPECT_THROW(ops::restoreSqlite(garbage, live), std::runtime_error);

    // A real SQLite file with an unrelated table must be refused as well as a non-database file.
    const auto foreign = dir / "foreign.db";
    sqlite3* db = nullptr;
    sqlite3_open(foreign.c_str(), &db);
    sqlite3_exec(db, "create table t(x)", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    EXPECT_THROW(ops::restoreSqlite(foreign, live), std::runtime_error);
    EXPECT_THROW(ops::restoreSqlite(dir / "missing.db", live), std::runtime_error);
    EXPECT_EQ(userCount(live), 1) << "a refused restore leaves the data alone";
}

// ------------------------------------------------------------------ server key rotation

class RotateKey : public test::ServerTest {};

TEST_F(RotateKey, ResealsEverySecretOrNothing) {
    registerUser("two-factor@example.com");
    const std::string sealed = context().secrets.seal("JBFHX9CSUMMI2IFV");
    // Every row gets the same sealed value; one user is registered, so one row is resealed below.
    db().write([&](soci::session& s) { s << "update users set totp_secret = :v", soci::use(sealed); });
    auto stored = [&] {
        std::string v;
        db().read([&](soci::session& s) { s << "select totp_secret from users", soci::into(v); });
        return v;
    };

    const crypto::SecretBox wrong(crypto::randomBytes(crypto::SecretBox::kKeySize));
    const crypto::SecretBox next(crypto::randomBytes(crypto::SecretBox::kKeySize));
    // The wrong key cannot open the stored secret, so the rotation throws and the column keeps its
    // old value.
    EXPECT_THROW(admin::resealSecrets(db(), wrong, next), std::runtime_error);
    EXPECT_EQ(stored(), sealed) << "a failed rotation changes nothing";

    EXPECT_EQ(admin::resealSecrets(db(), context().secrets, next).resealed, 1u);
    EXPECT_EQ(next.open(stored()), "JBFHX9CSUMMI2IFV");
    // After rotation the old key's open gives an empty result, so the value is readable only with
    // the new key.
    EXPECT_FALSE(context().secrets.open(stored()));
}

}  // namespace
