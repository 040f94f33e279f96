#pragma once
// At most N events per address in a sliding window, in memory: for public routes, where
// there is no account to count against.

#include <cstddef>
#include <deque>
#include <mutex>
#include <string>
#include <unordered_map>

#include "core/clock.h"

namespace lumo::server::dict {

class AddressLimiter {
public:
    AddressLimiter(std::size_t maxEvents, Millis window) : _max(maxEvents), _window(window) {}

    // Records the event and answers true, or answers false (nothing recorded) when the address
    // is over its limit.
    bool allow(const std::string& address, Millis now);

private:
    std::size_t _max;
    Millis _window;
    std::mutex _mutex;
    std::unordered_map<std::string, std::deque<Millis>> _events;
    Millis _lastSweep = 0;
};

}  // namespace lumo::server::dict
