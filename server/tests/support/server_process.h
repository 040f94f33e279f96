#pragma once
// The real lumo-server binary in a child process, on a free loopback port with a fresh
// SQLite database: for what only a whole process shows (descriptor limits, memory).

#include <sys/types.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>

namespace lumo::server::test {

class ServerProcess {
public:
    // maxFiles: the child's soft and hard RLIMIT_NOFILE.
    // maxConnections: --max-connections, when given.
    explicit ServerProcess(std::optional<unsigned long> maxFiles = std::nullopt,
                           std::optional<unsigned long> maxConnections = std::nullopt);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    std::uint16_t port() const { return _port; }
    bool running() const;
    // Resident memory of the process, in KiB (0 when it is gone).
    long residentKb() const;
    // Polls /v1/health until it answers 200 or `limit` passes.
    bool waitHealthy(std::chrono::milliseconds limit) const;

private:
    std::filesystem::path _dir;
    std::uint16_t _port = 0;
    pid_t _pid = -1;
};

}  // namespace lumo::server::test
