#pragma once
// Time comes through a Clock so tests can move it (token expiry, codes, limits, due dates).

#include <atomic>
#include <chrono>
#include <cstdint>

namespace lumo::server {

// Milliseconds since 1970-01-01 UTC.
using Millis = std::int64_t;

class Clock {
public:
    virtual ~Clock() = default;
    virtual Millis now() const = 0;
};

class SystemClock final : public Clock {
public:
    Millis now() const override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
    }
};

class ManualClock final : public Clock {
public:
    explicit ManualClock(Millis start = 1'700'000'000'000) : _now(start) {}
    Millis now() const override { return _now.load(); }
    void set(Millis t) { _now.store(t); }
    template <class Rep, class Period>
    void advance(std::chrono::duration<Rep, Period> d) {
        _now.fetch_add(std::chrono::duration_cast<std::chrono::milliseconds>(d).count());
    }

private:
    std::atomic<Millis> _now;
};

}  // namespace lumo::server
