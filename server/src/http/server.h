#pragma once
// The HTTP listener: RESTinio on a thread pool in front of a Router, with the body-size
// limit and one access-log line per request.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "http/router.h"

namespace lumo::server::ops {
class Metrics;
}

namespace lumo::server::http {

struct ServerOptions {
    std::string host = "127.0.0.1";
    std::uint16_t port = 8787;  // 0 picks a free port; see HttpServer::port()
    std::size_t threads = 4;
    std::size_t maxBodyBytes = 12u * 1024 * 1024;
    // Threads and queue of the pool that runs Lane::heavy routes; a full queue answers 503.
    std::size_t heavyThreads = 1;
    std::size_t heavyQueue = 32;
    // The same for Lane::remote; its threads mostly wait, so there are more of them.
    std::size_t remoteThreads = 16;
    std::size_t remoteQueue = 128;
    // Open connections at most; 0: what the descriptor limit leaves room for.
    std::size_t maxConnections = 0;
    // Requests of one connection read ahead while earlier ones are answered.
    std::size_t maxPipelined = 16;
    std::function<void(const std::string&)> log;  // one line, no newline; null: silent
    std::function<void(const std::string&)> accessLog;  // the access lines; null: to `log`
    ops::Metrics* metrics = nullptr;              // counts every answer; null: none
    bool jsonLog = false;                         // access lines as JSON objects
};

class HttpServer {
public:
    HttpServer(const Router& router, ServerOptions options);
    ~HttpServer();
    HttpServer(const HttpServer&) = delete;
    HttpServer& operator=(const HttpServer&) = delete;

    void start();  // throws when the address cannot be bound
    std::uint16_t port() const;
    void stop();  // stops accepting, lets running handlers finish, joins the threads

private:
    struct Impl;
    std::unique_ptr<Impl> _impl;
};

// Connections the server may hold open with `descriptors` file descriptors allowed: the rest
// stay free for the database, logs and the listener.
std::size_t connectionCapFor(std::size_t descriptors);

// Raises the soft limit on open files to the hard limit; answers the new soft limit.
std::size_t raiseDescriptorLimit();

// "/v1/lookup?word=cat&x=1" → "/v1/lookup?word&x": what the access log keeps.
std::string pathForLog(std::string_view path, std::string_view query);

// An exception's text cut before anything that may quote request data (bound values, rows).
std::string errorTextForLog(std::string text);

// "[::1]:80", "127.0.0.1:8787", "localhost:0"; throws std::invalid_argument.
std::pair<std::string, std::uint16_t> parseListen(const std::string& text);
// 127.0.0.0/8, ::1 or "localhost".
bool isLoopbackHost(const std::string& host);

}  // namespace lumo::server::http
