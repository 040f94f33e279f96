/*
 * Turns the server's argument list into a CommandLine. Recognised flags fill AppConfig, and after
 * the word "admin" or "teacher" every other word is collected for that subcommand. A flag's value
 * comes either after '=' or as the next argument. Listen addresses, database URLs, public URLs and
 * counts are checked during parsing, so a bad value fails at start with std::invalid_argument.
 * commandLineUsage supplies the matching help text.
 */
#include "app/cli.h"

#include <stdexcept>

#include "db/database.h"

namespace lumo::server {

std::string commandLineUsage() {
    return "usage: lumo-server [--listen HOST:PORT] [--db sqlite:PATH | --db postgresql://…] [--data DIR]\n"
           "                   [--max-body BYTES] [--threads N] [--max-connections N] [--share DIR]\n"
           "                   [--public-url URL]\n"
           "       lumo-server [--db …] [--data DIR] admin COMMAND …   (lumo-server admin help)\n"
           "       lumo-server [--db …] [--data DIR] teacher --as EMAIL COMMAND …   (lumo-server teacher help)\n";
}

// Accepts only decimal digits, at most 12 of them, so std::stoull never sees a sign or overflows.
// For example, "", "0", "-1" and "8a" all throw with the flag named, while "8" gives 8.
static std::size_t positive(const std::string& flag, const std::string& text) {
    if (text.empty() || text.find_first_not_of("0123456789") != std::string::npos || text.size() > 12)
        throw std::invalid_argument(flag + " expects a positive number");
    const auto value = std::stoull(text);
    if (value == 0) throw std::invalid_argument(flag + " expects a positive number");
    return value;
}

CommandLine parseCommandLine(const std::vector<std::string>& args) {
    CommandLine cl;
    // Set before the loop so that a later --threads replaces the default.
    cl.config.threads = defaultThreads();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Called only by flags that take a value. "--threads=4" yields "4" without moving i.
        // "--threads 4" advances i past "4", so "4" is not parsed again as an argument of its own.
        // It throws when the flag is the last argument.
        auto value = [&]() -> std::string {
            const auto eq = a.find('=');
            if (eq != std::string::npos) return a.substr(eq + 1);
            if (i + 1 >= args.size()) throw std::invalid_argument(a + " needs a value");
            return args[++i];
        };
        // The flag is everything before the first '=', so "--db=sqlite:x" and "--db" both reach
        // the --db branch.
        const std::string flag = a.substr(0, a.find('='));
        if (flag == "--listen") {
            cl.config.listen = value();
            // Called only for its checks; the parsed form is not kept, and the raw text is what
            // stays in the config.
            http::parseListen(cl.config.listen);
        } else if (flag == "--db") {
            cl.config.databaseUrl = value();
            db::DatabaseUrl::parse(cl.config.databaseUrl);
        } else if (flag == "--data") {
            cl.config.dataDir = value();
        } else if (flag == "--share") {
            cl.config.shareDir = value();
        } else if (flag == "--public-url") {
            cl.config.publicUrl = value();
            if (!cl.config.publicUrl.starts_with("http://") && !cl.config.publicUrl.starts_with("https://"))
                throw std::invalid_argument("--public-url expects an http:// or https:// address");
        } else if (flag == "--max-body") {
            cl.config.maxBodyBytes = positive(flag, value());
        } else if (flag == "--threads") {
            cl.config.threads = positive(flag, value());
        } else if (flag == "--max-connections") {
            cl.config.maxConnections = positive(flag, value());
        } else if (a == "-h" || a == "--help") {
            cl.help = true;
        } else if (cl.admin) {
            cl.adminArgs.push_back(a);
        } else if (cl.teacher) {
            cl.teacherArgs.push_back(a);
        } else if (a == "admin") {
            cl.admin = true;
        } else if (a == "teacher") {
            cl.teacher = true;
        } else {
            throw std::invalid_argument("unknown argument: " + a);
        }
    }
    return cl;
}

}  // namespace lumo::server
