/*
 * Batches log lines in memory and writes them to a file descriptor, from a background thread every
 * interval, when the buffer fills, or at once for urgent lines. _mutex guards the buffer and the
 * stop flag, and _write serialises the writes; drain takes _write first and then empties the
 * buffer, so buffered lines go out ahead of the line that triggered the write.
 */
#include "ops/log_writer.h"

#include <cerrno>
#include <unistd.h>

namespace lumo::server::ops {

LogWriter::LogWriter(int fd, std::chrono::milliseconds interval, std::size_t bufferBytes)
    : _fd(fd), _interval(interval), _bufferBytes(bufferBytes) {
    _buffer.reserve(_bufferBytes);
    // The thread wakes each interval or on stop and flushes outside _mutex, so callers of buffered
    // are not held up by the write.
    _flusher = std::thread([this] {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            _wake.wait_for(lock, _interval);
            if (_buffer.empty()) continue;
            lock.unlock();
            flush();
            lock.lock();
        }
    });
}

// The thread is joined before the last flush, so what is left is written once, by this thread.
LogWriter::~LogWriter() {
    {
        std::lock_guard lock(_mutex);
        _stopping = true;
    }
    _wake.notify_one();
    _flusher.join();
    flush();
}

void LogWriter::buffered(std::string_view line) {
    bool full = false;
    {
        std::lock_guard lock(_mutex);
        _buffer.append(line);
        _buffer.push_back('\n');
        full = _buffer.size() >= _bufferBytes;
    }
    // flush takes _mutex again inside drain, so it must run after the lock above is released.
    if (full) flush();
}

void LogWriter::now(std::string_view line) {
    std::string text(line);
    text.push_back('\n');
    drain(std::move(text));
}

void LogWriter::flush() { drain({}); }

// _write is held from taking the buffer until the bytes are written, so two drains cannot reorder
// their output.
void LogWriter::drain(std::string extra) {
    std::lock_guard writing(_write);
    std::string out;
    {
        std::lock_guard lock(_mutex);
        out.swap(_buffer);
        _buffer.reserve(_bufferBytes);
    }
    out += extra;
    writeAll(out);
}

void LogWriter::writeAll(const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(_fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        // A write of 0 bytes, or an error other than EINTR, gives up on the rest of this batch.
        if (n <= 0) return;  // nowhere to write to: the lines are dropped, the server goes on
        done += static_cast<std::size_t>(n);
    }
}

}  // namespace lumo::server::ops
