#pragma once
// A client of the OpenAI-compatible chat-completions protocol (cloud vendors, Ollama,
// llama.cpp, vLLM …). The key is a secret: it goes only to the configured address, in the
// Authorization header, and never into a log or an error text.

#include <stdexcept>
#include <string>
#include <vector>

namespace lumo::server::ai {

struct ChatModelConfig {           // from LUMO_LLM_URL (base, e.g. http://127.0.0.1:11434/v1 → POST <base>/chat/completions),
    std::string url, model, key;   // LUMO_LLM_MODEL, LUMO_LLM_KEY (a secret: never logged)
    int timeoutMs = 30000;         // LUMO_LLM_TIMEOUT_MS
    bool configured() const { return !url.empty() && !model.empty(); }
};

struct ChatMessage {
    std::string role, content;  // "system" | "user" | "assistant"
};

// Time-out, HTTP error, bad answer.
struct ChatError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

class ChatModel {
public:
    // Throws std::invalid_argument for an address that is not http(s), or one in plain http
    // to another machine while a key is set (the key would cross the network in clear).
    explicit ChatModel(ChatModelConfig);
    bool configured() const;
    // The assistant message's content; asks for a JSON object when jsonReply (response_format).
    std::string complete(const std::vector<ChatMessage>& messages, bool jsonReply) const;  // throws ChatError

private:
    ChatModelConfig _config;
    std::string _endpoint;  // <url>/chat/completions
};

// LUMO_LLM_URL, LUMO_LLM_MODEL, LUMO_LLM_KEY, LUMO_LLM_TIMEOUT_MS. Throws std::invalid_argument
// for a time-out that is not a positive number.
ChatModelConfig chatModelConfigFromEnvironment();

// True for localhost and the loopback addresses (127.0.0.0/8, ::1).
bool isLoopbackHost(const std::string& host);

}  // namespace lumo::server::ai
