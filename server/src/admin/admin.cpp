/*
 * Dispatches the operator's admin subcommands onto AuthService. Passwords come through the
 * supplied callback rather than argv, results go to `out` and failures to `err`. run checks the
 * argument shape first, and bad input returns 2 with the usage text. A single try block then runs
 * the chosen command, so any exception from the service becomes exit code 1 with a one-line
 * message.
 */
#include "admin/admin.h"

#include "auth/totp.h"
#include "http/server.h"

namespace lumo::server::admin {

std::string usage() {
    return "usage: lumo-server [--db URL] [--data DIR] admin COMMAND EMAIL\n"
           "  create-user EMAIL [--teacher]   new account; the password is read from stdin\n"
           "  reset-password EMAIL            new password from stdin; ends all sessions\n"
           "  enable-2fa EMAIL                prints the otpauth:// URI and the secret\n"
           "  disable-2fa EMAIL\n"
           "  grant-teacher EMAIL\n"
           "  revoke-teacher EMAIL\n"
           "  fit-srs [--user EMAIL] [--force]  fits review weights to learners' own logs (run it nightly)\n";
}

int run(const std::vector<std::string>& args, auth::AuthService& auth,
        const std::function<std::string(const std::string&)>& readPassword, std::ostream& out, std::ostream& err) {
    if (args.size() < 2) {
        err << usage();
        return 2;
    }
    const std::string& command = args[0];
    const std::string& email = args[1];
    bool teacher = false;
    // Any word past EMAIL is rejected unless it is --teacher on create-user; for example
    // "grant-teacher a@b --teacher" exits 2 before any service call.
    for (std::size_t i = 2; i < args.size(); ++i) {
        if (command == "create-user" && args[i] == "--teacher") {
            teacher = true;
        } else {
            err << "unexpected argument: " << args[i] << "\n" << usage();
            return 2;
        }
    }
    try {
        if (command == "create-user") {
            const auto password = readPassword("Password for " + email + ": ");
            const auto id = auth.createUser(email, password, teacher);
            out << "created user " << id << (teacher ? " (teacher)" : "") << "\n";
        } else if (command == "reset-password") {
            const auto password = readPassword("New password for " + email + ": ");
            auth.resetPassword(email, password);
            out << "password changed; all sessions ended\n";
        } else if (command == "enable-2fa") {
            // The secret is created first; findUser is then used only to print the stored form of
            // the address, falling back to the typed one when it returns nothing.
            const auto secret = auth.enableTwoFactor(email);
            const auto user = auth.findUser(email);
            out << auth::otpauthUri("Lumo", user ? user->email : email, secret) << "\n" << secret << "\n";
        } else if (command == "disable-2fa") {
            auth.disableTwoFactor(email);
            out << "two-factor sign-in disabled\n";
        } else if (command == "grant-teacher" || command == "revoke-teacher") {
            auth.setTeacher(email, command == "grant-teacher");
            out << (command == "grant-teacher" ? "teacher role granted\n" : "teacher role removed\n");
        } else {
            err << "unknown command: " << command << "\n" << usage();
            return 2;
        }
    } catch (const std::exception& e) {
        // The exception text goes through http::errorTextForLog rather than being printed raw.
        err << "lumo-server admin: " << http::errorTextForLog(e.what()) << "\n";
        return 1;
    }
    return 0;
}

}  // namespace lumo::server::admin
