#include "dict/address_limiter.h"

namespace lumo::server::dict {

bool AddressLimiter::allow(const std::string& address, Millis now) {
    std::lock_guard lock(_mutex);
    // Forget idle addresses now and then, so the table does not grow with every visitor.
    if (now - _lastSweep > _window) {
        for (auto it = _events.begin(); it != _events.end();) {
            if (it->second.empty() || it->second.back() <= now - _window)
                it = _events.erase(it);
            else
                ++it;
        }
        _lastSweep = now;
    }
    auto& times = _events[address];
    while (!times.empty() && times.front() <= now - _window) times.pop_front();
    if (times.size() >= _max) return false;
    times.push_back(now);
    return true;
}

}  // namespace lumo::server::dict
