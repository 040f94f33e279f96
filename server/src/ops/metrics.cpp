/*
 * Keeps request counters and latency histograms and writes them as Prometheus text. Each Histogram
 * counts observations in buckets and sums them in microseconds with relaxed atomics, and
 * cumulative turns the bucket counts into the running totals the le series need. Metrics holds one
 * Route per pattern given to setRoutes plus one for unmatched requests, named timing histograms
 * made on first use, and gauges read while render runs; render holds _mutex while it writes them
 * all. ScopedTiming measures its own lifetime on the steady clock and reports it through timing.
 */
#include "ops/metrics.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace lumo::server::ops {

namespace {

std::int64_t nowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Label values are our own route patterns and names, but escape as the format asks anyway.
std::string label(const std::string& v) {
    // A backslash or double quote gets a backslash before it and a newline becomes the two
    // characters \n, so a"b is written a\"b.
    std::string out;
    out.reserve(v.size());
    for (char c : v) {
        if (c == '\\' || c == '"') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

// The shortest text that reads back as v; bucket bounds in plain decimals ("0.0005").
std::string number(double v, bool fixed = false) {
    // to_chars without a format gives the shortest text that reads back exactly, which for 0.0005
    // is "5e-04"; fixed keeps bucket bounds as "0.0005".
    if (std::isinf(v)) return v > 0 ? "+Inf" : "-Inf";
    char buf[128];
    const auto end = fixed ? std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed).ptr
                           : std::to_chars(buf, buf + sizeof buf, v).ptr;
    return std::string(buf, end);
}

// Writes one _bucket line per bound plus +Inf, then _sum and _count; with empty labels the buckets
// get no leading comma and the sum and count no braces.
void writeHistogram(std::ostringstream& out, const std::string& name, const std::string& labels,
                    const Histogram& h) {
    const auto cumulative = h.cumulative();
    const std::string sep = labels.empty() ? "" : ",";
    for (std::size_t i = 0; i < cumulative.size(); ++i) {
        const std::string le = i < kLatencyBuckets.size() ? number(kLatencyBuckets[i], true) : "+Inf";
        out << name << "_bucket{" << labels << sep << "le=\"" << le << "\"} " << cumulative[i] << '\n';
    }
    const std::string braces = labels.empty() ? "" : "{" + labels + "}";
    out << name << "_sum" << braces << ' ' << number(h.sum()) << '\n';
    out << name << "_count" << braces << ' ' << h.count() << '\n';
}

}  // namespace

// Finds the first bound not below seconds: 0.003 s lands in the 0.005 bucket, index 3, and
// anything above 2.5 s in the last, +Inf, bucket. A negative time counts in the first bucket but
// adds 0 to the sum, which is kept rounded to whole microseconds.
void Histogram::observe(double seconds) {
    std::size_t i = 0;
    while (i < kLatencyBuckets.size() && seconds > kLatencyBuckets[i]) ++i;
    _buckets[i].fetch_add(1, std::memory_order_relaxed);
    _sumMicros.fetch_add(static_cast<std::uint64_t>(std::llround(std::max(0.0, seconds) * 1e6)),
                         std::memory_order_relaxed);
    _count.fetch_add(1, std::memory_order_relaxed);
}

// Running totals: bucket counts 2, 0, 5 give 2, 2, 7. Each bucket is loaded on its own, so while
// observe runs elsewhere the last total can differ from count() by the observations in flight.
std::array<std::uint64_t, kLatencyBuckets.size() + 1> Histogram::cumulative() const {
    std::array<std::uint64_t, kLatencyBuckets.size() + 1> out{};
    std::uint64_t running = 0;
    for (std::size_t i = 0; i < out.size(); ++i) {
        running += _buckets[i].load(std::memory_order_relaxed);
        out[i] = running;
    }
    return out;
}

// The histogram lives on the heap and is never removed, so the reference stays valid after the
// lock is released.
Histogram& Metrics::timingFor(const std::string& name) {
    std::lock_guard lock(_mutex);
    auto& slot = _timings[name];
    if (!slot) slot = std::make_unique<Histogram>();
    return *slot;
}

// Each name splits at its first space into method and pattern; a name without a space becomes a
// method with an empty pattern. The appended "ANY unmatched" gives index names.size() its series.
// Routes are held by unique_ptr because their atomics cannot be moved.
void Metrics::setRoutes(std::vector<std::string> names) {
    std::lock_guard lock(_mutex);
    _routes.clear();
    names.push_back("ANY unmatched");
    for (auto& n : names) {
        auto r = std::make_unique<Route>();
        const auto space = n.find(' ');
        r->method = n.substr(0, space);
        r->pattern = space == std::string::npos ? std::string() : n.substr(space + 1);
        _routes.push_back(std::move(r));
    }
}

// _routes is read without the lock, which relies on setRoutes having run before requests arrive. A
// negative or out-of-range index counts as unmatched: with 5 names, -1, 5 and 9 all go to index 5.
// A status outside 100..599 is timed but not counted.
void Metrics::request(int route, int status, double seconds) {
    if (_routes.empty()) return;
    const std::size_t i = route < 0 || static_cast<std::size_t>(route) >= _routes.size() - 1
                              ? _routes.size() - 1
                              : static_cast<std::size_t>(route);
    Route& r = *_routes[i];
    r.latency.observe(seconds);
    if (status >= 100 && status <= 599) r.byStatus[status - 100].fetch_add(1, std::memory_order_relaxed);
}

void Metrics::timing(const std::string& name, double seconds) { timingFor(name).observe(seconds); }

// read is called inside render while _mutex is held.
void Metrics::gauge(std::string name, std::string help, std::function<double()> read) {
    std::lock_guard lock(_mutex);
    _gauges.push_back({std::move(name), std::move(help), std::move(read)});
}

// Series with no requests are left out: a zero status count writes no line, and a route never hit
// writes no histogram.
std::string Metrics::render() const {
    std::ostringstream out;
    std::lock_guard lock(_mutex);
    out << "# HELP lumo_http_requests_total Answered HTTP requests by route and status.\n"
           "# TYPE lumo_http_requests_total counter\n";
    for (const auto& route : _routes) {
        const std::string labels = "method=\"" + label(route->method) + "\",route=\"" + label(route->pattern) + "\"";
        for (std::size_t i = 0; i < route->byStatus.size(); ++i)
            if (const auto n = route->byStatus[i].load(std::memory_order_relaxed))
                out << "lumo_http_requests_total{" << labels << ",status=\"" << (i + 100) << "\"} " << n << '\n';
    }
    out << "# HELP lumo_http_request_duration_seconds Time from a request's arrival to its answer.\n"
           "# TYPE lumo_http_request_duration_seconds histogram\n";
    for (const auto& route : _routes) {
        if (route->latency.count() == 0) continue;
        writeHistogram(out, "lumo_http_request_duration_seconds",
                       "method=\"" + label(route->method) + "\",route=\"" + label(route->pattern) + "\"",
                       route->latency);
    }
    out << "# HELP lumo_work_duration_seconds Time spent in the server's engines (OCR, translation, grammar …).\n"
           "# TYPE lumo_work_duration_seconds histogram\n";
    for (const auto& [name, h] : _timings)
        writeHistogram(out, "lumo_work_duration_seconds", "work=\"" + label(name) + "\"", *h);
    for (const auto& g : _gauges) {
        out << "# HELP " << g.name << ' ' << g.help << "\n# TYPE " << g.name << " gauge\n";
        double v = 0;
        try {
            // A gauge whose reader throws is written as NaN instead of failing the whole page.
            v = g.read();
        } catch (...) {
            v = std::nan("");
        }
        out << g.name << ' ' << (std::isnan(v) ? std::string("NaN") : number(v)) << '\n';
    }
    return out.str();
}

// Without metrics the clock is not read and the destructor does nothing.
ScopedTiming::ScopedTiming(Metrics* metrics, std::string name)
    : _metrics(metrics), _name(std::move(name)), _startedNs(metrics ? nowNs() : 0) {}

ScopedTiming::~ScopedTiming() {
    // Nanoseconds to seconds: 1,500,000 ns is recorded as 0.0015.
    if (_metrics) _metrics->timing(_name, static_cast<double>(nowNs() - _startedNs) / 1e9);
}

}  // namespace lumo::server::ops
