/*
 * Runs submitted tasks on a fixed set of worker threads. trySubmit queues under the mutex and
 * wakes one worker, and workers sleep on _ready until there is work or a stop. stop sets the flag,
 * wakes every worker and joins them. Workers keep taking tasks until the queue is empty, so queued
 * work still runs.
 */
#include "core/work_pool.h"

namespace lumo::server {

WorkPool::WorkPool(std::size_t threads, std::size_t maxQueued) : _maxQueued(maxQueued) {
    // With zero threads, queued tasks would never run.
    if (threads == 0) threads = 1;
    for (std::size_t i = 0; i < threads; ++i) _threads.emplace_back([this] { run(); });
}

WorkPool::~WorkPool() { stop(); }

bool WorkPool::trySubmit(std::function<void()> task) {
    {
        std::lock_guard lock(_mutex);
        if (_stopping || _queue.size() >= _maxQueued) return false;
        _queue.push_back(std::move(task));
    }
    _ready.notify_one();
    return true;
}

void WorkPool::stop() {
    {
        std::lock_guard lock(_mutex);
        // A repeated stop after the join has finished returns early.
        if (_stopping && _threads.empty()) return;
        _stopping = true;
    }
    _ready.notify_all();
    for (auto& t : _threads)
        if (t.joinable()) t.join();
    _threads.clear();
}

void WorkPool::run() {
    while (true) {
        std::function<void()> task;
        {
            std::unique_lock lock(_mutex);
            _ready.wait(lock, [this] { return _stopping || !_queue.empty(); });
            if (_queue.empty()) return;  // stopping, and nothing left
            task = std::move(_queue.front());
            _queue.pop_front();
        }
        // Runs outside the lock, so other workers and submitters are not blocked.
        task();
    }
}

}  // namespace lumo::server
