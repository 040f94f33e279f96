#pragma once
// A fixed set of threads with a bounded queue, for work that must not hold up the HTTP
// threads (password hashing). A full queue refuses new work instead of growing.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace lumo::server {

class WorkPool {
public:
    WorkPool(std::size_t threads, std::size_t maxQueued);
    ~WorkPool();  // runs what is queued, then joins
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // False when the queue is full or the pool is stopping; the task is then not run.
    bool trySubmit(std::function<void()> task);
    void stop();

private:
    void run();

    std::size_t _maxQueued;
    std::mutex _mutex;
    std::condition_variable _ready;
    std::deque<std::function<void()>> _queue;
    bool _stopping = false;
    std::vector<std::thread> _threads;
};

}  // namespace lumo::server
