#include <malloc.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>
#include <mutex>
#include <optional>
#include <vector>

#include "admin/admin.h"
#include "admin/rotate_key.h"
#include "app/app.h"
#include "app/cli.h"
#include "db/database.h"
#include "ops/backup.h"
#include "ops/log_writer.h"
#include "srs/fit_job.h"
#include "teacher/teacher.h"

#include <nlohmann/json.hpp>

using namespace lumo::server;

namespace {

bool jsonLog = false;

ops::LogWriter& logWriter() {
    static ops::LogWriter writer(STDERR_FILENO);
    return writer;
}

std::string utcNow() {
    const auto now = std::chrono::system_clock::now();
    const auto t = std::chrono::system_clock::to_time_t(now);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    char buf[40];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    return buf;
}

std::string formatLine(const std::string& line) {
    if (!jsonLog) return line;
    // Access lines come as JSON objects already; every other line becomes one.
    nlohmann::json entry = nlohmann::json::object();
    if (!line.empty() && line.front() == '{') {
        entry = nlohmann::json::parse(line, nullptr, false);
        if (entry.is_discarded()) entry = {{"msg", line}};
    } else {
        entry["msg"] = line;
    }
    entry["ts"] = utcNow();
    return entry.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void logLine(const std::string& line) { logWriter().now(formatLine(line)); }

// One write per request was a sixth of the CPU of a small answer: access lines are written in
// batches (within a tenth of a second).
void accessLine(const std::string& line) { logWriter().buffered(formatLine(line)); }

// `admin backup FILE` / `admin restore FILE`: before the App opens (and migrates) anything.
int backupCommand(const CommandLine& cl) {
    const std::string& command = cl.adminArgs[0];
    if (cl.adminArgs.size() != 2) {
        std::cerr << "usage: lumo-server [--db …] [--data DIR] admin " << command << " FILE\n";
        return 2;
    }
    const auto dataDir = cl.config.dataDir.empty() ? defaultDataDir() : cl.config.dataDir;
    const auto url = db::DatabaseUrl::parse(
        cl.config.databaseUrl.empty() ? "sqlite:" + (dataDir / "lumo.db").string() : cl.config.databaseUrl);
    if (url.engine == db::Engine::Postgres) {
        std::cerr << ops::postgresBackupAdvice();
        return 2;
    }
    try {
        if (command == "backup") {
            ops::backupSqlite(url.target, cl.adminArgs[1]);
            std::cout << "backed up " << url.target << " to " << cl.adminArgs[1] << "\n"
                      << "keep the server key with it: LUMO_SECRET_KEY or " << (dataDir / "secret.key").string()
                      << "\n";
        } else {
            const auto kept = ops::restoreSqlite(cl.adminArgs[1], url.target);
            std::cout << "restored " << url.target << " from " << cl.adminArgs[1] << "\n";
            if (!kept.empty()) std::cout << "the previous database is kept as " << kept.string() << "\n";
        }
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "lumo-server: " << e.what() << "\n";
        return 1;
    }
}

std::string readPassword(const std::string& prompt) {
    const bool tty = ::isatty(STDIN_FILENO);
    termios old{};
    if (tty) {
        std::cerr << prompt << std::flush;
        ::tcgetattr(STDIN_FILENO, &old);
        termios quiet = old;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::string password;
    std::getline(std::cin, password);
    if (tty) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &old);
        std::cerr << '\n';
    }
    if (!password.empty() && password.back() == '\r') password.pop_back();
    return password;
}

// `admin fit-srs [--user E-MAIL] [--force]`: refits learners whose review log has grown.
int fitCommand(const std::vector<std::string>& args, App& app, const Clock& clock) {
    std::optional<std::string> email;
    srs::FitJobOptions options;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "--user" && i + 1 < args.size()) {
            email = args[++i];
        } else if (args[i] == "--force") {
            options.force = true;
        } else {
            std::cerr << "usage: lumo-server [--db …] [--data DIR] admin fit-srs [--user E-MAIL] [--force]\n";
            return 2;
        }
    }
    std::vector<srs::FitReport> reports;
    if (email) {
        const auto key = auth::normaliseEmail(*email);
        const auto user = key ? app.auth().repository().findByEmail(*key) : std::nullopt;
        if (!user) {
            std::cerr << "lumo-server: no account " << *email << "\n";
            return 1;
        }
        reports.push_back(srs::fitLearner(app.database(), clock.now(), user->id, options));
    } else {
        reports = srs::fitAll(app.database(), clock.now(), options);
    }
    for (const auto& r : reports) {
        const char* what = !r.refitted                                ? "unchanged (log has not grown enough)"
                           : r.personalised                           ? "fitted"
                           : r.reviewsUsed < options.fit.minReviews ? "defaults (too few reviews)"
                                                                      : "defaults (fit no better than them)";
        std::printf("user %lld: %s, %zu reviews, log loss %.4f -> %.4f\n", r.userId, what, r.reviewsUsed,
                    r.lossBefore, r.lossAfter);
    }
    std::fflush(stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Tesseract's OpenMP threads made one OCR call 4× slower on 2 cores. libgomp reads its
    // thread limit once, when it is loaded (before main), so set it and start over.
    if (!std::getenv("OMP_THREAD_LIMIT")) {
        ::setenv("OMP_THREAD_LIMIT", "1", 1);
        // By the binary's own path, so ps and top still show "lumo-server", not "exe".
        char self[4096];
        const auto n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            ::execv(self, argv);  // returns only on failure: then run on, just slower
        }
    }
    CommandLine cl;
    try {
        cl = parseCommandLine(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const std::exception& e) {
        std::cerr << "lumo-server: " << e.what() << "\n" << commandLineUsage();
        return 2;
    }
    if (cl.help) {
        std::cout << commandLineUsage() << (cl.admin ? admin::usage() : "") << (cl.teacher ? teacher::usage() : "");
        return 0;
    }
    cl.config.engineKeys = engineKeysFromEnvironment();
    try {
        cl.config.chatModel = ai::chatModelConfigFromEnvironment();
        ai::ChatModel check(cl.config.chatModel);  // a bad address stops here, before any listener
    } catch (const std::invalid_argument& e) {
        std::cerr << "lumo-server: " << e.what() << "\n";
        return 2;
    }
    try {
        cl.config.hashLimits = hashLimitsFromEnvironment();
        cl.config.rateLimit = rateLimitFromEnvironment();
    } catch (const std::exception&) {
        std::cerr << "lumo-server: LUMO_PWHASH_OPS, LUMO_PWHASH_MEM and LUMO_SIGNUPS_PER_HOUR must be numbers\n";
        return 2;
    }

    // Request bodies of several megabytes are allocated and freed all the time. With the
    // threshold fixed, each comes from its own mapping and goes back to the system when freed;
    // glibc's sliding threshold would otherwise move them into arenas it never shrinks.
    ::mallopt(M_MMAP_THRESHOLD, 256 * 1024);
    // Many connections each need a descriptor; the soft limit is often far below the hard one.
    http::raiseDescriptorLimit();

    // Signals are taken synchronously below; block them before any thread starts.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (!cl.admin && !cl.teacher) pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    SystemClock clock;
    try {
        if (cl.admin && !cl.adminArgs.empty() && (cl.adminArgs[0] == "backup" || cl.adminArgs[0] == "restore"))
            return backupCommand(cl);
        if (cl.admin) {
            cl.config.threads = 1;
            App app(cl.config, clock);
            if (cl.adminArgs.empty() || cl.adminArgs[0] == "help") {
                std::cout << admin::usage();
                return cl.adminArgs.empty() ? 2 : 0;
            }
            if (cl.adminArgs[0] == "rotate-key") {
                if (cl.adminArgs.size() != 2) {
                    std::cerr << "usage: lumo-server [--db …] [--data DIR] admin rotate-key NEW-KEY-FILE\n";
                    return 2;
                }
                // The new key is on disk before any secret depends on it.
                const auto key = crypto::randomBytes(crypto::SecretBox::kKeySize);
                admin::writeKeyFile(cl.adminArgs[1], key);
                const crypto::SecretBox next(key);
                const auto result = admin::resealSecrets(app.database(), app.context().secrets, next);
                std::cout << "re-encrypted " << result.resealed << " stored secrets under the key in "
                          << cl.adminArgs[1] << "\n"
                          << "now give every server this key (LUMO_SECRET_KEY or <data>/secret.key) and restart them\n";
                return 0;
            }

            if (cl.adminArgs[0] == "fit-srs") return fitCommand(cl.adminArgs, app, clock);
            return admin::run(cl.adminArgs, app.auth(), readPassword, std::cout, std::cerr);
        }
        if (cl.printRoutes) {
            cl.config.threads = 1;
            App app(cl.config, clock);
            for (const auto& route : app.router().routeNames()) std::cout << route << "\n";
            return 0;
        }
        jsonLog = cl.config.jsonLog;
        if (cl.teacher) {
            cl.config.threads = 1;
            App app(cl.config, clock);
            return teacher::run(cl.teacherArgs, app.database(), app.auth(), clock, std::cout, std::cerr);
        }
        cl.config.log = logLine;
        cl.config.accessLog = accessLine;
        App app(cl.config, clock);
        app.start();
        logLine("lumo-server listening on " + cl.config.listen.substr(0, cl.config.listen.rfind(':')) + ":" +
                std::to_string(app.port()));
        if (app.metricsPort())
            logLine("lumo-server metrics on " +
                    cl.config.metricsListen.substr(0, cl.config.metricsListen.rfind(':')) + ":" +
                    std::to_string(app.metricsPort()) + "/metrics");
        int received = 0;
        sigwait(&stopSignals, &received);
        logLine("lumo-server stopping");
        app.stop();
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "lumo-server: " << e.what() << "\n";
        return 1;
    }
}
