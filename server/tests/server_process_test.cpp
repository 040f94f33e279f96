// The real binary as its own process: what only a whole process shows.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "support/server_process.h"

using namespace lumo::server;
using namespace std::chrono_literals;

namespace {

// Open sockets to the server that send nothing, or a body they never finish.
class HeldSockets {
public:
    HeldSockets(std::uint16_t port, int count, const std::string& bytes = {}) {
        for (int i = 0; i < count; ++i) {
            const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) break;
            sockaddr_in addr{};
            addr.sin_family = AF_INET;
            addr.sin_port = htons(port);
            ::inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
            if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
                ::close(fd);
                break;
            }
            for (std::size_t sent = 0; sent < bytes.size();) {
                const auto n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
                if (n <= 0) break;
                sent += static_cast<std::size_t>(n);
            }
            _fds.push_back(fd);
        }
    }
    ~HeldSockets() { close(); }
    std::size_t size() const { return _fds.size(); }
    void close() {
        for (int fd : _fds) ::close(fd);
        _fds.clear();
    }

private:
    std::vector<int> _fds;
};

TEST(ServerProcess, AcceptsAgainAfterRunningOutOfDescriptors) {
    // With the default cap below the descriptor limit, and with a cap too high to protect it.
    using Cap = std::optional<unsigned long>;
    for (const Cap cap : {Cap{}, Cap{1000}}) {
        SCOPED_TRACE(cap ? "cap 1000" : "default cap");
        test::ServerProcess server(64, cap);
        for (int round = 0; round < 2; ++round) {
            {
                HeldSockets held(server.port(), 200);
                ASSERT_EQ(held.size(), 200u);
                std::this_thread::sleep_for(300ms);  // let it accept what it can
            }
            ASSERT_TRUE(server.running());
            EXPECT_TRUE(server.waitHealthy(15s)) << "round " << round;
        }
    }
}

TEST(ServerProcess, IdleConnectionsMakeRoomAtTheConnectionCap) {
    test::ServerProcess server(std::nullopt, 4);
    HeldSockets idle(server.port(), 4);  // connected, never asking anything
    ASSERT_EQ(idle.size(), 4u);
    std::this_thread::sleep_for(300ms);
    // Without room made, this would wait in the listen queue for the idle minute to pass.
    EXPECT_TRUE(server.waitHealthy(20s));
}

TEST(ServerProcess, MemoryOfHeldLargeBodiesIsReleasedWhenTheyClose) {
    test::ServerProcess server;
    const long before = server.residentKb();
    const std::size_t declared = 10u << 20;
    // No token: the body is read whole before the 401.
    const std::string head = "POST /v1/vocab HTTP/1.1\r\nHost: t\r\nContent-Type: application/json\r\n"
                             "Content-Length: " + std::to_string(declared) + "\r\n\r\n";
    const std::string part = head + std::string(declared - 1024, ' ');
    long peak = 0;
    for (int round = 0; round < 3; ++round) {
        HeldSockets held(server.port(), 30, part);
        ASSERT_EQ(held.size(), 30u);
        for (int i = 0; i < 400 && server.residentKb() - before < 200 * 1024; ++i) std::this_thread::sleep_for(50ms);
        peak = std::max(peak, server.residentKb());
    }
    ASSERT_GT(peak - before, 200 * 1024) << "the bodies were not held";
    long after = server.residentKb();
    for (int i = 0; i < 100 && after - before > 64 * 1024; ++i) {
        std::this_thread::sleep_for(50ms);
        after = server.residentKb();
    }
    EXPECT_LT(after - before, 64 * 1024) << "before " << before << " KiB, peak " << peak << " KiB, after " << after
                                         << " KiB";
    EXPECT_TRUE(server.waitHealthy(5s));
}

}  // namespace
