/*
 * Serves one chat-completions route on a loopback port picked at start, so a test points its
 * client at baseUrl() and decides from its own thread how the route answers. The handler records
 * each request and snapshots the mode and reply content under _mutex. It then returns a
 * vendor-style error, a non-JSON page, or a completion after an optional delay. Held mode parks
 * the handler thread on _released until release() opens the gate or 10 seconds pass.
 */
#include "support/fake_chat_model.h"

#include <chrono>
#include <thread>

namespace lumo::server::test {

using http::Json;
using http::Response;

FakeChatModel::FakeChatModel() {
    // The lock is dropped after the snapshot, so a slow or held answer does not stop the test from
    // changing the mode or reading seen().
    _router.post("/v1/chat/completions", [this](const http::Request& r) {
        ChatFakeMode mode;
        std::string content;
        {
            std::lock_guard lock(_mutex);
            _seen.push_back(r);
            mode = _mode;
            content = _content;
        }
        switch (mode) {
        case ChatFakeMode::Status500:
            return Response::json({{"error", {{"message", "The server had an error while processing your request."},
                                              {"type", "server_error"}}}},
                                  500);
        case ChatFakeMode::Unauthorized:
            return Response::json({{"error", {{"message", "Incorrect API key provided."},
                                              {"type", "invalid_request_error"},
                                              {"code", "invalid_api_key"}}}},
                                  401);
        case ChatFakeMode::NotJson: return Response::binary("<html>Bad Gateway</html>", "text/html");
        case ChatFakeMode::Slow: std::this_thread::sleep_for(std::chrono::milliseconds(2000)); break;
        case ChatFakeMode::Held: {
            std::unique_lock lock(_mutex);
            // The predicate lets a request through at once if release() came before it. After 10
            // seconds the wait ends anyway and the normal answer follows.
            _released.wait_for(lock, std::chrono::seconds(10), [this] { return _open; });
            break;
        }
        case ChatFakeMode::Normal: break;
        }
        // Parsing without exceptions turns a non-JSON body into a non-object value, so model falls
        // back to an empty string.
        const auto body = Json::parse(r.body, nullptr, false);
        const auto model = body.is_object() ? body.value("model", "") : "";
        return Response::json(
            {{"id", "chatcmpl-1"},
             {"object", "chat.completion"},
             {"created", 1700000000},
             {"model", model},
             {"choices", Json::array({{{"index", 0},
                                       {"message", {{"role", "assistant"}, {"content", content}}},
                                       {"finish_reason", "stop"}}})},
             {"usage", {{"prompt_tokens", 10}, {"completion_tokens", 5}, {"total_tokens", 15}}}});
    });
    http::ServerOptions options;
    options.host = "127.0.0.1";
    // Port 0 lets the system choose a free port, which is read back only after start.
    options.port = 0;
    options.threads = 4;  // Held answers hold a thread each
    _server = std::make_unique<http::HttpServer>(_router, options);
    _server->start();
    _port = _server->port();
}

FakeChatModel::~FakeChatModel() { stop(); }

void FakeChatModel::stop() {
    if (_server) _server->stop();
}

std::string FakeChatModel::baseUrl() const { return "http://127.0.0.1:" + std::to_string(_port) + "/v1"; }

void FakeChatModel::setMode(ChatFakeMode mode) {
    std::lock_guard lock(_mutex);
    _mode = mode;
}

void FakeChatModel::setContent(std::string content) {
    std::lock_guard lock(_mutex);
    _content = std::move(content);
}

// _open is set under the lock before notifying, so a handler between its predicate check and its
// wait cannot miss it. It is never reset, so later Held requests pass straight through.
void FakeChatModel::release() {
    {
        std::lock_guard lock(_mutex);
        _open = true;
    }
    _released.notify_all();
}

std::vector<http::Request> FakeChatModel::seen() const {
    std::lock_guard lock(_mutex);
    return _seen;
}

}  // namespace lumo::server::test
