#pragma once
// An OpenAI-compatible chat-completions server on loopback: POST /v1/chat/completions
// answers as the vendors do (choices[0].message.content, their error shape and statuses),
// with the content and the failure chosen by the test. Every request is recorded.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "http/router.h"
#include "http/server.h"

namespace lumo::server::test {

enum class ChatFakeMode {
    Normal,     // 200 with `content` as the assistant message
    Status500,  // 500 {"error": {"message", "type"}}
    Unauthorized,  // 401, as a vendor answers a wrong key
    Slow,       // answers after 2 s
    NotJson,    // 200 with a body that is not JSON
    Held,       // answers as Normal once release() is called (or after 10 s)
};

class FakeChatModel {
public:
    FakeChatModel();
    ~FakeChatModel();

    std::string baseUrl() const;  // http://127.0.0.1:PORT/v1
    void stop();

    void setMode(ChatFakeMode mode);
    void setContent(std::string content);
    std::vector<http::Request> seen() const;
    // Lets every held request answer, and the later ones too.
    void release();

private:
    http::Router _router;
    std::unique_ptr<http::HttpServer> _server;
    std::uint16_t _port = 0;
    mutable std::mutex _mutex;
    std::condition_variable _released;
    bool _open = false;
    ChatFakeMode _mode = ChatFakeMode::Normal;
    std::string _content = "{\"reply\": \"Hello!\", \"corrections\": []}";
    std::vector<http::Request> _seen;
};

}  // namespace lumo::server::test
