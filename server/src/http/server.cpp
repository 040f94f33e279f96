/*
 * Serves HTTP with RESTinio in front of a Router. Each request is copied into a Request and
 * dispatched either on the I/O thread or on the heavy or remote WorkPool, then answered with an
 * access-log line and a metrics sample. A ConnectionCounter tracks open connections against the
 * cap that start() sets. start() derives the body and connection limits, creates pools only for
 * lanes the router uses, then blocks until the listener is open or has failed. stop() drains the
 * pools before the runner stops. The free functions scrub paths and error texts for logs and parse
 * listen addresses.
 */
#include "http/server.h"
#include "ops/metrics.h"

#include <restinio/all.hpp>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>

#include "core/work_pool.h"

namespace lumo::server::http {

namespace {

// Counts open connections. At the cap, connections that have waited idle for a second are
// asked to close (the patched connection calls shed_idle() on its timeout checks), so that
// kept-alive clients doing nothing cannot keep new ones waiting in the listen queue.
class ConnectionCounter {
public:
    void setCap(std::size_t cap) { _cap = cap; }
    // Called on RESTinio's I/O threads, hence the atomic count; only accepted and closed notices
    // change it, and every other cause is ignored.
    void state_changed(const restinio::connection_state::notice_t& notice) noexcept {
        restinio::visit(
            [this](const auto& cause) {
                using Cause = std::decay_t<decltype(cause)>;
                if constexpr (std::is_same_v<Cause, restinio::connection_state::accepted_t>)
                    ++_open;
                else if constexpr (std::is_same_v<Cause, restinio::connection_state::closed_t>)
                    --_open;
            },
            notice.cause());
    }
    // The cap is compared as a signed long because the count is signed.
    bool shed_idle() const noexcept { return _open.load() >= static_cast<long>(_cap); }

private:
    std::size_t _cap = 0;
    std::atomic<long> _open{0};
};

struct Traits : restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t> {
    // Past the cap the acceptor waits for a connection to close instead of running out of
    // descriptors.
    static constexpr bool use_connection_count_limiter = true;
    using connection_state_listener_t = ConnectionCounter;
};
using RestServer = restinio::http_server_t<Traits>;

// Only the text of the status line comes from here; an unlisted code is still sent with its own
// number, next to the word "Status".
const char* reasonPhrase(int status) {
    switch (status) {
    case 200: return "OK";
    case 201: return "Created";
    case 204: return "No Content";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 409: return "Conflict";
    case 413: return "Payload Too Large";
    case 422: return "Unprocessable Entity";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    default: return "Status";
    }
}

}  // namespace

// For example, 1024 descriptors give 768 and exactly 512 give 256. Six give 4, because the floor
// of 4 applies even when half the descriptors is fewer.
std::size_t connectionCapFor(std::size_t descriptors) {
    return descriptors > 512 ? descriptors - 256 : std::max<std::size_t>(4, descriptors / 2);
}

// If getrlimit fails, 1024 is assumed. If setrlimit fails, the old soft limit is kept and
// returned. An unlimited soft limit is reported as 1<<20.
std::size_t raiseDescriptorLimit() {
    rlimit limit{};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0) return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        rlimit raised = limit;
        raised.rlim_cur = limit.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
    }
    return limit.rlim_cur == RLIM_INFINITY ? 1u << 20 : static_cast<std::size_t>(limit.rlim_cur);
}

std::string errorTextForLog(std::string text) {
    // Database errors quote what was sent: SOCI appends the statement with its bound values
    // (" while executing … with :k=…"), PostgreSQL adds DETAIL/CONTEXT lines with key values
    // and may name a rejected value after a colon (invalid input syntax for type bigint: "…").
    for (const char* marker : {"\n", " while executing", " while preparing", " with :", ": \""}) {
        // resize only shortens, so the earliest marker found wins. For example, 'bad input:
        // "abc"\nDETAIL …' first loses everything from the newline on and then the quoted part,
        // leaving "bad input".
        const auto at = text.find(marker);
        if (at != std::string::npos) text.resize(at);
    }
    return text;
}

namespace {

// Our query keys are short names; anything else ("?<token>" with no "=") may be a secret.
std::string_view keyForLog(std::string_view key) {
    // A key counts as a name only if it has 1 to 32 characters, starts with a letter, and holds
    // nothing but letters, digits, '_', '-' and '.'; any other key is logged as "…".
    const bool name = !key.empty() && key.size() <= 32 && std::isalpha(static_cast<unsigned char>(key[0])) &&
                      std::all_of(key.begin(), key.end(), [](char c) {
                          return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' || c == '.';
                      });
    return name ? key : "…";
}

}  // namespace

std::string pathForLog(std::string_view path, std::string_view query) {
    std::string out(path);
    if (query.empty()) return out;
    out.push_back('?');
    bool first = true;
    // Values are never copied, only keys. Empty parts from "&&" or a trailing '&' are skipped, so
    // "a=1&&b" gives "?a&b", while a query of just "&" leaves a bare '?'.
    while (!query.empty()) {
        const auto amp = query.find('&');
        auto part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        if (!first) out.push_back('&');
        first = false;
        // find returns npos when there is no '=', and substr then keeps the whole part as the key.
        out.append(keyForLog(part.substr(0, part.find('='))));
    }
    return out;
}

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1") return true;
    asio::error_code ec;
    // The error_code overload does not throw; any name other than "localhost" fails to parse and
    // counts as not loopback.
    const auto address = asio::ip::make_address(host, ec);
    return !ec && address.is_loopback();
}

std::pair<std::string, std::uint16_t> parseListen(const std::string& text) {
    std::string host;
    std::string port;
    // The bracketed form is for IPv6 and needs ':' right after ']'. "[::1]:80" gives host "::1"
    // and port 80, while "[::1]" throws.
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw std::invalid_argument("--listen expects HOST:PORT");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        // The last colon is used, and a leading colon (":80") is refused because the host would be
        // empty.
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) throw std::invalid_argument("--listen expects HOST:PORT");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    // Allowing at most five digits keeps stol from overflowing, and "65536" passes this check only
    // to be refused below. Port 0 is accepted.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("--listen expects HOST:PORT");
    const long value = std::stol(port);
    if (value > 65535) throw std::invalid_argument("port out of range");
    return {host, static_cast<std::uint16_t>(value)};
}

struct HttpServer::Impl {
    Impl(const Router& r, ServerOptions o) : router(r), options(std::move(o)) {}
    // Held by reference, so the Router must outlive the server.
    const Router& router;
    ServerOptions options;
    // Written on an I/O thread by the post-bind hook and read by port() on any thread.
    std::atomic<std::uint16_t> boundPort{0};
    std::unique_ptr<RestServer> server;
    std::unique_ptr<restinio::on_pool_runner_t<RestServer>> runner;

    std::unique_ptr<WorkPool> heavy, remote;
    std::shared_ptr<ConnectionCounter> connections = std::make_shared<ConnectionCounter>();

    restinio::request_handling_status_t handle(const restinio::request_handle_t& req) {
        const auto started = std::chrono::steady_clock::now();
        Request request;
        request.method = req->header().method().c_str();
        request.path = std::string(req->header().path());
        request.rawQuery = std::string(req->header().query());
        try {
            // Looking up the endpoint can throw, for example once the peer is gone; the address is
            // then left empty.
            request.remoteAddress = req->remote_endpoint().address().to_string();
        } catch (...) {
        }

        // Bodies between maxBodyBytes and start()'s hard limit reach this check and get 413
        // without their headers being copied; larger bodies are refused by RESTinio before the
        // handler runs.
        if (req->body().size() > options.maxBodyBytes) {
            respond(req, request, Response::error(413, "payload_too_large"), started);
            return restinio::request_accepted();
        }
        request.body = req->body();
        req->header().for_each_field([&](const auto& field) {
            std::string name(field.name());
            // Names are lower-cased so lookups ignore case, and repeated headers are kept as
            // separate entries.
            for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            request.headers.emplace_back(std::move(name), std::string(field.value()));
        });

        const Lane lane = router.laneOf(request);
        // Any other lane, or a lane whose pool start() did not create, is dispatched inline on the
        // I/O thread.
        WorkPool* pool = lane == Lane::heavy ? heavy.get() : lane == Lane::remote ? remote.get() : nullptr;
        if (pool) {
            // Answered from the pool; the connection keeps the answers in order.
            auto shared = std::make_shared<Request>(std::move(request));
            const bool queued = pool->trySubmit([this, req, shared, started] {
                respond(req, *shared, dispatch(*shared), started);
            });
            // With a full queue, dispatch never runs and the 503 goes out from the I/O thread.
            if (!queued) {
                auto busy = Response::error(503, "busy");
                busy.headers.emplace_back("Retry-After", "1");
                respond(req, *shared, std::move(busy), started);
            }
        } else {
            respond(req, request, dispatch(request), started);
        }
        return restinio::request_accepted();
    }

    Response dispatch(Request& request) {
        try {
            // Parsing the query here means its HttpError becomes that error's status rather than
            // escaping to respond().
            request.queryItems = parseQuery(request.rawQuery);
            return router.dispatch(request, [this](const std::string& what) {
                if (options.log) options.log("internal error: " + errorTextForLog(what));
            });
        } catch (const HttpError& e) {
            return Response::error(e);
        } catch (const std::exception& e) {
            if (options.log) options.log("internal error: " + errorTextForLog(e.what()));
            return Response::error(500, "internal");
        }
    }

    // This may run on a pool thread. If building the answer throws, the error is only logged and
    // the client gets no answer.
    void respond(const restinio::request_handle_t& req, const Request& request, Response response,
                 std::chrono::steady_clock::time_point started) {
        try {
            auto builder = req->create_response(restinio::http_status_line_t{
                restinio::http_status_code_t{static_cast<std::uint16_t>(response.status)},
                reasonPhrase(response.status)});
            // A 204 carries no body: stray bytes would corrupt the next answer on a kept-alive connection.
            const bool hasBody = response.status != 204;
            if (hasBody)
                builder.append_header(restinio::http_field::content_type,
                                      response.bytes ? response.contentType : "application/json; charset=utf-8");
            for (const auto& [k, v] : response.headers) builder.append_header(k, v);
            if (hasBody && response.bytes)
                builder.set_body(std::move(*response.bytes));
            else if (hasBody)
                builder.set_body(response.body.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
            // Logged before it is sent: the client's next request cannot be logged ahead of it.
            logAnswer(request, response, started);
            if (options.metrics)
                options.metrics->request(
                    request.route, response.status,
                    std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count());
            builder.done();
        } catch (const std::exception& e) {
            if (options.log) options.log("internal error: " + errorTextForLog(e.what()));
        }
    }

    void logAnswer(const Request& request, const Response& response, std::chrono::steady_clock::time_point started) {
        // The access sink takes precedence, log is the fallback, and with neither set nothing is
        // logged.
        const auto& sink = options.accessLog ? options.accessLog : options.log;
        if (!sink) return;
        const auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
        if (options.jsonLog) {
            Json line{{"type", "access"},
                      {"method", request.method},
                      {"path", pathForLog(request.path, request.rawQuery)},
                      {"status", response.status},
                      {"ms", std::round(ms * 10) / 10}};
            sink(line.dump(-1, ' ', false, Json::error_handler_t::replace));
            return;
        }
        char duration[32];
        // This gives a line like "GET /v1/lookup?word 200 3.4ms".
        std::snprintf(duration, sizeof duration, "%.1fms", ms);
        sink(request.method + " " + pathForLog(request.path, request.rawQuery) + " " +
                    std::to_string(response.status) + " " + duration);
    }
};

HttpServer::HttpServer(const Router& router, ServerOptions options)
    : _impl(std::make_unique<Impl>(router, std::move(options))) {}

// Threads are joined here, before Impl, which their handlers point into, is freed.
HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
    auto* impl = _impl.get();
    // Bodies a little over the limit are read and answered with 413; far larger ones are cut off.
    const std::uint64_t hardLimit = std::max<std::uint64_t>(impl->options.maxBodyBytes * 2ull,
                                                            impl->options.maxBodyBytes + 1024 * 1024);
    std::size_t maxConnections = impl->options.maxConnections;
    // The cap is derived from the current soft limit; an unlimited one is treated as 1<<20
    // descriptors, which gives a cap of 1048320.
    if (maxConnections == 0) {
        rlimit limit{};
        const std::size_t descriptors =
            ::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY ? limit.rlim_cur : 1u << 20;
        maxConnections = connectionCapFor(descriptors);
    }
    impl->connections->setCap(maxConnections);
    // A listener without such routes (the metrics page, a test's fake) starts no idle threads.
    if (impl->router.uses(Lane::heavy))
        impl->heavy = std::make_unique<WorkPool>(impl->options.heavyThreads, impl->options.heavyQueue);
    if (impl->router.uses(Lane::remote))
        impl->remote = std::make_unique<WorkPool>(impl->options.remoteThreads, impl->options.remoteQueue);
    // The handler and hook keep a raw Impl pointer, which stays valid until stop() resets the
    // server.
    impl->server = std::make_unique<RestServer>(restinio::own_io_context(), [&](auto& settings) {
        settings.address(impl->options.host)
            .port(impl->options.port)
            .request_handler([impl](auto req) { return impl->handle(req); })
            .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}.max_body_size(hardLimit))
            .handle_request_timeout(std::chrono::minutes(2))
            .read_next_http_message_timelimit(std::chrono::minutes(1))
            .max_pipelined_requests(std::max<std::size_t>(1, impl->options.maxPipelined))
            .max_parallel_connections(maxConnections)
            .connection_state_listener(impl->connections)
            .acceptor_post_bind_hook([impl](asio::ip::tcp::acceptor& acceptor) {
                impl->boundPort = acceptor.local_endpoint().port();
            });
    });
    // options.threads is the number of I/O threads, separate from the pool threads.
    impl->runner = std::make_unique<restinio::on_pool_runner_t<RestServer>>(impl->options.threads, *impl->server);
    std::promise<void> opened;
    auto future = opened.get_future();
    // The callbacks capture the promise by reference, which holds because future.get() below waits
    // for one of them to run.
    impl->runner->start([&opened]() noexcept { opened.set_value(); },
                        [&opened](std::exception_ptr e) noexcept { opened.set_exception(e); });
    try {
        future.get();
    } catch (...) {
        // After a failed bind the threads are joined and the runner and pools are dropped, so
        // stop() later returns at once.
        impl->runner->wait();
        impl->runner.reset();
        impl->heavy.reset();
        impl->remote.reset();
        throw;
    }
}

// This stays 0 until the acceptor is bound; when port 0 was asked for, it then holds the port
// actually chosen.
std::uint16_t HttpServer::port() const { return _impl->boundPort.load(); }

void HttpServer::stop() {
    // A second call, or a call after a failed start(), returns here because the runner is already
    // null.
    if (!_impl || !_impl->runner) return;
    // Queued pool requests are answered while the connections can still send.
    if (_impl->heavy) _impl->heavy->stop();
    if (_impl->remote) _impl->remote->stop();
    // The runner is reset before the server because the runner refers to it.
    if (_impl->runner->started()) _impl->runner->stop();
    _impl->runner->wait();
    _impl->runner.reset();
    _impl->server.reset();
    _impl->heavy.reset();
    _impl->remote.reset();
}

}  // namespace lumo::server::http
