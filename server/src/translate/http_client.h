#pragma once
// Blocking HTTPS calls to outside translation engines, over libcurl with certificate checks
// on. One easy handle per call: calls are rare next to their network time.

#include <chrono>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace lumo::server::translate {

struct HttpReply {
    long status = 0;
    std::string body;
};

// The call never got an answer: refused, name not found, TLS failure or the time limit.
class TransportError : public std::runtime_error {
public:
    TransportError(std::string what, bool timedOut) : std::runtime_error(std::move(what)), _timedOut(timedOut) {}
    bool timedOut() const { return _timedOut; }

private:
    bool _timedOut;
};

struct HttpCall {
    std::string method = "POST";  // GET or POST
    std::string url;
    std::vector<std::string> headers;  // "Name: value"
    std::string body;
    std::chrono::milliseconds timeout{10000};
};

// Throws TransportError. Answers larger than 1 MiB are cut off as a transport failure.
HttpReply perform(const HttpCall& call);

// Once, before any thread calls perform().
void initHttp();

}  // namespace lumo::server::translate
