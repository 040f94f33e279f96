#pragma once
// Lines to a file descriptor (standard error) without a write per access line: access lines
// collect in a buffer written every interval or when it fills; other lines (errors, start and
// stop) go out at once, after what is buffered, so the order stays as it happened.

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace lumo::server::ops {

class LogWriter {
public:
    explicit LogWriter(int fd, std::chrono::milliseconds interval = std::chrono::milliseconds(100),
                       std::size_t bufferBytes = 64 * 1024);
    ~LogWriter();  // writes what is left
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    void buffered(std::string_view line);
    void now(std::string_view line);
    void flush();

private:
    void writeAll(const std::string& bytes);
    void drain(std::string extra);

    int _fd;
    std::chrono::milliseconds _interval;
    std::size_t _bufferBytes;
    std::mutex _write;  // held while bytes go out, so flushes cannot interleave
    std::mutex _mutex;  // guards the buffer and the stop flag
    std::condition_variable _wake;
    std::string _buffer;
    bool _stopping = false;
    std::thread _flusher;
};

}  // namespace lumo::server::ops
