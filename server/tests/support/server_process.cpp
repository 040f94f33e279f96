/*
 * Runs the real server binary as a child process for tests that need a whole process. The
 * constructor prepares a temporary folder, a free loopback port, the environment and the
 * arguments, then forks, execs and blocks until /v1/health answers. The destructor sends SIGTERM,
 * reaps the child and deletes the folder. running, residentKb and waitHealthy inspect the child
 * through its pid.
 */
#include "support/server_process.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/crypto.h"
#include "support/http_client.h"

namespace lumo::server::test {

namespace fs = std::filesystem;

// Binding to port 0 (sin_port is zeroed by addr{}) lets the kernel choose a port, and getsockname
// reads it back. The socket is closed before the child binds, so the port is free only as long as
// nothing else takes it in between.
static std::uint16_t freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
    socklen_t len = sizeof addr;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
        throw std::runtime_error("no free port");
    ::close(fd);
    return ntohs(addr.sin_port);
}

ServerProcess::ServerProcess(std::optional<unsigned long> maxFiles, std::optional<unsigned long> maxConnections) {
    crypto::init();
    // Six random bytes in hex give each instance its own folder, holding the database, data and
    // log.
    _dir = fs::temp_directory_path() / ("lumo-server-proc-" + crypto::hex(crypto::randomBytes(6)));
    fs::create_directories(_dir);
    _port = freePort();
    const std::string listen = "127.0.0.1:" + std::to_string(_port);
    const std::string db = "sqlite:" + (_dir / "lumo.db").string();
    const std::string data = (_dir / "data").string();
    const std::string log = (_dir / "server.log").string();
    // Everything the child needs is made before fork(): after it, only async-signal-safe calls.
    std::vector<std::string> env{"LUMO_PWHASH_OPS=1", "LUMO_PWHASH_MEM=8192"};
    for (char** e = environ; *e; ++e)
        if (std::string(*e).rfind("LUMO_", 0) != 0) env.emplace_back(*e);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    // LUMO_SERVER_BIN must be an absolute or relative path, because execve does not search PATH.
    std::vector<std::string> args{LUMO_SERVER_BIN, "--listen", listen, "--db", db, "--data", data};
    if (maxConnections) {
        args.emplace_back("--max-connections");
        args.push_back(std::to_string(*maxConnections));
    }
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // O_CLOEXEC closes this descriptor at exec; the dup2 copy on stderr does not carry the flag,
    // so the server's stderr still goes to server.log.
    const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    // Built before fork so the child only calls setrlimit; it is used only when maxFiles is set,
    // as both the soft and the hard limit.
    rlimit limit{maxFiles.value_or(0), maxFiles.value_or(0)};

    _pid = ::fork();
    if (_pid < 0) throw std::runtime_error("fork");
    if (_pid == 0) {
        if (maxFiles) ::setrlimit(RLIMIT_NOFILE, &limit);
        if (logFd >= 0) ::dup2(logFd, STDERR_FILENO);
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    // The parent needs no handle on the log, since only the child writes to it.
    if (logFd >= 0) ::close(logFd);
    if (!waitHealthy(std::chrono::seconds(20))) throw std::runtime_error("lumo-server did not start");
}

ServerProcess::~ServerProcess() {
    if (_pid > 0) {
        ::kill(_pid, SIGTERM);
        int status = 0;
        ::waitpid(_pid, &status, 0);
    }
    std::error_code ec;
    // The error_code overload keeps a failing removal from throwing out of the destructor.
    fs::remove_all(_dir, ec);
}

// waitpid with WNOHANG returns 0 only while the child is still alive and not yet reaped.
bool ServerProcess::running() const { return _pid > 0 && ::waitpid(_pid, nullptr, WNOHANG) == 0; }

long ServerProcess::residentKb() const {
    std::ifstream in("/proc/" + std::to_string(_pid) + "/status");
    std::string key;
    while (in >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            in >> kb;
            return kb;
        }
        // Skips the rest of each line that is not VmRSS; a missing /proc entry ends the loop and
        // yields 0.
        in.ignore(1 << 16, '\n');
    }
    return 0;
}

bool ServerProcess::waitHealthy(std::chrono::milliseconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    const HttpClient client(_port);
    while (std::chrono::steady_clock::now() < deadline) {
        // A child that has already exited ends the wait at once instead of polling until the
        // deadline.
        if (!running()) return false;
        if (client.get("/v1/health").status == 200) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

}  // namespace lumo::server::test
