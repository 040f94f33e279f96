// Access lines are batched; nothing may be lost or reordered around the lines written at once.
#include "ops/log_writer.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

namespace lumo::server {
namespace {

// Reads until read returns 0 or -1. The read end is non-blocking, so an empty pipe returns -1 at
// once instead of hanging the test.
std::string drain(int fd) {
    std::string out;
    char buf[4096];
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
    return out;
}

struct Pipe {
    int fds[2];
    // Only the read end is made non-blocking; the writer writes to a blocking end.
    Pipe() {
        EXPECT_EQ(::pipe(fds), 0);
        ::fcntl(fds[0], F_SETFL, O_NONBLOCK);
    }
    ~Pipe() {
        ::close(fds[0]);
        ::close(fds[1]);
    }
};

TEST(LogWriter, bufferedLinesWaitAndAreWrittenBeforeALineWrittenAtOnce) {
    Pipe p;
    // An interval of an hour keeps the timer from flushing during the test, so only now() can
    // write.
    ops::LogWriter log(p.fds[1], std::chrono::hours(1));
    log.buffered("GET /v1/health 200 0.1ms");
    log.buffered("GET /v1/vocab 200 0.4ms");
    EXPECT_EQ(drain(p.fds[0]), "") << "not yet: the interval has not passed";
    // now() writes the buffered lines first, then its own, so the order matches the order of the
    // calls.
    log.now("internal error: boom");
    EXPECT_EQ(drain(p.fds[0]), "GET /v1/health 200 0.1ms\nGET /v1/vocab 200 0.4ms\ninternal error: boom\n");
}

TEST(LogWriter, theIntervalAFullBufferAndTheEndEachWriteWhatIsWaiting) {
    Pipe p;
    {
        ops::LogWriter log(p.fds[1], std::chrono::milliseconds(20));
        log.buffered("a");
        std::string got;
        // Polls every 5 ms for up to 200 tries, about one second, and stops at the first output.
        for (int i = 0; i < 200 && got.empty(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            got = drain(p.fds[0]);
        }
        EXPECT_EQ(got, "a\n") << "written within the interval";
    }
    {
        // The third argument is a byte limit. "0123456789" plus its newline is 11 bytes, under 16;
        // the second line brings the total to 22, so the buffer is written.
        ops::LogWriter log(p.fds[1], std::chrono::hours(1), 16);
        log.buffered("0123456789");
        EXPECT_EQ(drain(p.fds[0]), "");
        log.buffered("abcdefghij");  // past 16 bytes
        EXPECT_EQ(drain(p.fds[0]), "0123456789\nabcdefghij\n");
        log.buffered("last");
    }
    // The writer's destructor writes what it still holds.
    EXPECT_EQ(drain(p.fds[0]), "last\n") << "written when the writer goes";
}

}  // namespace
}  // namespace lumo::server
