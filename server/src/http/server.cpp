#include "http/server.h"

#include <restinio/all.hpp>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <future>
#include <stdexcept>

namespace lumo::server::http {

namespace {

using Traits = restinio::traits_t<restinio::asio_timer_manager_t, restinio::null_logger_t>;
using RestServer = restinio::http_server_t<Traits>;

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

std::string errorTextForLog(std::string text) {
    // Database errors quote what was sent: SOCI appends the statement with its bound values
    // (" while executing … with :k=…"), PostgreSQL adds DETAIL/CONTEXT lines with key values
    // and may name a rejected value after a colon (invalid input syntax for type bigint: "…").
    for (const char* marker : {"\n", " while executing", " while preparing", " with :", ": \""}) {
        const auto at = text.find(marker);
        if (at != std::string::npos) text.resize(at);
    }
    return text;
}

namespace {

// Our query keys are short names; anything else ("?<token>" with no "=") may be a secret.
std::string_view keyForLog(std::string_view key) {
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
    while (!query.empty()) {
        const auto amp = query.find('&');
        auto part = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view{} : query.substr(amp + 1);
        if (part.empty()) continue;
        if (!first) out.push_back('&');
        first = false;
        out.append(keyForLog(part.substr(0, part.find('='))));
    }
    return out;
}

std::pair<std::string, std::uint16_t> parseListen(const std::string& text) {
    std::string host;
    std::string port;
    if (!text.empty() && text[0] == '[') {
        const auto close = text.find(']');
        if (close == std::string::npos || close + 1 >= text.size() || text[close + 1] != ':')
            throw std::invalid_argument("--listen expects HOST:PORT");
        host = text.substr(1, close - 1);
        port = text.substr(close + 2);
    } else {
        const auto colon = text.rfind(':');
        if (colon == std::string::npos || colon == 0) throw std::invalid_argument("--listen expects HOST:PORT");
        host = text.substr(0, colon);
        port = text.substr(colon + 1);
    }
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos)
        throw std::invalid_argument("--listen expects HOST:PORT");
    const long value = std::stol(port);
    if (value > 65535) throw std::invalid_argument("port out of range");
    return {host, static_cast<std::uint16_t>(value)};
}

struct HttpServer::Impl {
    Impl(const Router& r, ServerOptions o) : router(r), options(std::move(o)) {}
    const Router& router;
    ServerOptions options;
    std::atomic<std::uint16_t> boundPort{0};
    std::unique_ptr<RestServer> server;
    std::unique_ptr<restinio::on_pool_runner_t<RestServer>> runner;

    restinio::request_handling_status_t handle(const restinio::request_handle_t& req) {
        const auto started = std::chrono::steady_clock::now();
        Request request;
        request.method = req->header().method().c_str();
        request.path = std::string(req->header().path());
        request.rawQuery = std::string(req->header().query());
        try {
            request.remoteAddress = req->remote_endpoint().address().to_string();
        } catch (...) {
        }

        Response response;
        if (req->body().size() > options.maxBodyBytes) {
            response = Response::error(413, "payload_too_large");
        } else {
            request.body = req->body();
            req->header().for_each_field([&](const auto& field) {
                std::string name(field.name());
                for (auto& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                request.headers.emplace_back(std::move(name), std::string(field.value()));
            });
            try {
                request.queryItems = parseQuery(request.rawQuery);
                response = router.dispatch(request, [this](const std::string& what) {
                    if (options.log) options.log("internal error: " + errorTextForLog(what));
                });
            } catch (const HttpError& e) {
                response = Response::error(e.status(), e.code());
            }
        }

        auto builder = req->create_response(
            restinio::http_status_line_t{restinio::http_status_code_t{static_cast<std::uint16_t>(response.status)},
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
        builder.done();

        if (options.log) {
            const auto ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
            char duration[32];
            std::snprintf(duration, sizeof duration, "%.1fms", ms);
            options.log(request.method + " " + pathForLog(request.path, request.rawQuery) + " " +
                        std::to_string(response.status) + " " + duration);
        }
        return restinio::request_accepted();
    }
};

HttpServer::HttpServer(const Router& router, ServerOptions options)
    : _impl(std::make_unique<Impl>(router, std::move(options))) {}

HttpServer::~HttpServer() { stop(); }

void HttpServer::start() {
    auto* impl = _impl.get();
    // Bodies a little over the limit are read and answered with 413; far larger ones are cut off.
    const std::uint64_t hardLimit = std::max<std::uint64_t>(impl->options.maxBodyBytes * 2ull,
                                                            impl->options.maxBodyBytes + 1024 * 1024);
    impl->server = std::make_unique<RestServer>(restinio::own_io_context(), [&](auto& settings) {
        settings.address(impl->options.host)
            .port(impl->options.port)
            .request_handler([impl](auto req) { return impl->handle(req); })
            .incoming_http_msg_limits(restinio::incoming_http_msg_limits_t{}.max_body_size(hardLimit))
            .handle_request_timeout(std::chrono::minutes(2))
            .read_next_http_message_timelimit(std::chrono::minutes(1))
            .acceptor_post_bind_hook([impl](asio::ip::tcp::acceptor& acceptor) {
                impl->boundPort = acceptor.local_endpoint().port();
            });
    });
    impl->runner = std::make_unique<restinio::on_pool_runner_t<RestServer>>(impl->options.threads, *impl->server);
    std::promise<void> opened;
    auto future = opened.get_future();
    impl->runner->start([&opened]() noexcept { opened.set_value(); },
                        [&opened](std::exception_ptr e) noexcept { opened.set_exception(e); });
    try {
        future.get();
    } catch (...) {
        impl->runner->wait();
        impl->runner.reset();
        throw;
    }
}

std::uint16_t HttpServer::port() const { return _impl->boundPort.load(); }

void HttpServer::stop() {
    if (!_impl || !_impl->runner) return;
    if (_impl->runner->started()) _impl->runner->stop();
    _impl->runner->wait();
    _impl->runner.reset();
    _impl->server.reset();
}

}  // namespace lumo::server::http
