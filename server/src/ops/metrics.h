#pragma once
// Counters and latency histograms of the running server, written in the Prometheus text
// format on the separate loopback-only listener. Cheap on the request path: one lock-free
// lookup of the route's series and a few relaxed atomic adds.

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace lumo::server::ops {

// Seconds; the last bucket is +Inf.
inline constexpr std::array<double, 12> kLatencyBuckets{0.0005, 0.001, 0.0025, 0.005, 0.01, 0.025,
                                                        0.05,   0.1,   0.25,   0.5,   1.0,  2.5};

class Histogram {
public:
    void observe(double seconds);
    // Cumulative counts per bucket (+Inf last), the sum and the count.
    std::array<std::uint64_t, kLatencyBuckets.size() + 1> cumulative() const;
    double sum() const { return static_cast<double>(_sumMicros.load(std::memory_order_relaxed)) / 1e6; }
    std::uint64_t count() const { return _count.load(std::memory_order_relaxed); }

private:
    std::array<std::atomic<std::uint64_t>, kLatencyBuckets.size() + 1> _buckets{};
    std::atomic<std::uint64_t> _sumMicros{0};
    std::atomic<std::uint64_t> _count{0};
};

class Metrics {
public:
    // The routes, fixed before the server starts: "GET /v1/srs/:id/review" — patterns, never
    // raw paths, so learners' ids and words do not become series. Index names.size() counts
    // requests no route matched.
    void setRoutes(std::vector<std::string> names);
    // One answered request; lock-free.
    void request(int route, int status, double seconds);
    // Time spent in a named piece of work ("ocr", "translate", "grammar", "tutor" …).
    void timing(const std::string& name, double seconds);
    // A value read when the page is written (database pool use, open connections …).
    void gauge(std::string name, std::string help, std::function<double()> read);

    std::string render() const;

private:
    struct Route {
        std::string method, pattern;
        Histogram latency;
        std::array<std::atomic<std::uint64_t>, 500> byStatus{};  // 100…599
    };
    struct Gauge {
        std::string name, help;
        std::function<double()> read;
    };

    Histogram& timingFor(const std::string& name);

    mutable std::mutex _mutex;
    std::vector<std::unique_ptr<Route>> _routes;  // set once, before requests arrive
    std::map<std::string, std::unique_ptr<Histogram>> _timings;
    std::vector<Gauge> _gauges;
};

// Measures the scope's duration into metrics.timing(name) (no-op without metrics).
class ScopedTiming {
public:
    ScopedTiming(Metrics* metrics, std::string name);
    ~ScopedTiming();
    ScopedTiming(const ScopedTiming&) = delete;
    ScopedTiming& operator=(const ScopedTiming&) = delete;

private:
    Metrics* _metrics;
    std::string _name;
    std::int64_t _startedNs;
};

}  // namespace lumo::server::ops
