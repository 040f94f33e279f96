/*
 * Sends chat messages to an OpenAI-style completions endpoint and returns the first choice's text.
 * The constructor validates the base URL once and derives _endpoint. complete then only builds the
 * JSON body, posts it through translate::perform and maps each transport, status or shape failure
 * to ChatError. chatModelConfigFromEnvironment fills the config from the LUMO_LLM_* variables.
 */
#include "ai/chat_model.h"

#include <curl/curl.h>
#include <nlohmann/json.hpp>

#include <cctype>
#include <chrono>
#include <cstdlib>
#include <memory>

#include "translate/http_client.h"

namespace lumo::server::ai {

using Json = nlohmann::json;

namespace {

struct ParsedUrl {
    std::string scheme, host;
};

ParsedUrl parseUrl(const std::string& url) {
    std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> u(curl_url(), curl_url_cleanup);
    if (!u || curl_url_set(u.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
        throw std::invalid_argument("LUMO_LLM_URL is not an address");
    auto part = [&](CURLUPart which) {
        char* text = nullptr;
        std::string out;
        if (curl_url_get(u.get(), which, &text, 0) == CURLUE_OK && text) out = text;
        curl_free(text);
        return out;
    };
    ParsedUrl parsed{part(CURLUPART_SCHEME), part(CURLUPART_HOST)};
    for (auto& c : parsed.scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (auto& c : parsed.host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return parsed;
}

std::string env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

}  // namespace

bool isLoopbackHost(const std::string& host) {
    if (host == "localhost" || host == "::1" || host == "[::1]") return true;
    // 127.0.0.0/8, written as a dotted quad
    if (!host.starts_with("127.")) return false;
    int dots = 0;
    for (char c : host) {
        if (c == '.') ++dots;
        else if (c < '0' || c > '9') return false;
    }
    return dots == 3;
}

ChatModel::ChatModel(ChatModelConfig config) : _config(std::move(config)) {
    while (!_config.url.empty() && _config.url.back() == '/') _config.url.pop_back();
    if (!_config.configured()) return;
    const auto parsed = parseUrl(_config.url);
    if (parsed.scheme != "http" && parsed.scheme != "https")
        throw std::invalid_argument("LUMO_LLM_URL must start with http:// or https://");
    // Plain http is accepted to any host without a key, and with a key only to a loopback host.
    if (parsed.scheme == "http" && !_config.key.empty() && !isLoopbackHost(parsed.host))
        throw std::invalid_argument("LUMO_LLM_URL must use https:// when LUMO_LLM_KEY is set (only loopback may use http://)");
    if (_config.timeoutMs <= 0) throw std::invalid_argument("LUMO_LLM_TIMEOUT_MS must be a positive number");
    _endpoint = _config.url + "/chat/completions";
}

bool ChatModel::configured() const { return _config.configured(); }

std::string ChatModel::complete(const std::vector<ChatMessage>& messages, bool jsonReply) const {
    if (!configured()) throw ChatError("chat model: not configured");
    Json list = Json::array();
    for (const auto& m : messages) list.push_back({{"role", m.role}, {"content", m.content}});
    Json body{{"model", _config.model}, {"messages", std::move(list)}, {"stream", false}};
    if (jsonReply) body["response_format"] = {{"type", "json_object"}};

    translate::HttpCall call;
    call.url = _endpoint;
    call.headers = {"Content-Type: application/json", "Accept: application/json"};
    if (!_config.key.empty()) call.headers.push_back("Authorization: Bearer " + _config.key);
    // The replace handler substitutes invalid UTF-8 in message text instead of letting dump throw.
    call.body = body.dump(-1, ' ', false, Json::error_handler_t::replace);
    call.timeout = std::chrono::milliseconds(_config.timeoutMs);

    translate::HttpReply reply;
    try {
        reply = translate::perform(call);
    } catch (const translate::TransportError& e) {
        throw ChatError(e.timedOut() ? std::string("chat model: timed out") : std::string("chat model: ") + e.what());
    }
    // The vendor's error text may quote the request; only the status goes into the error.
    if (reply.status != 200) throw ChatError("chat model: HTTP " + std::to_string(reply.status));

    // {"choices": [{"message": {"role": "assistant", "content": "…"}, "finish_reason": …}], …}
    const auto answer = Json::parse(reply.body, nullptr, false);
    static const Json::json_pointer where("/choices/0/message/content");
    // A missing path, a non-object answer or non-string content all give the same ChatError.
    if (answer.is_discarded() || !answer.is_object() || !answer.contains(where) || !answer.at(where).is_string())
        throw ChatError("chat model: answer without a message");
    auto content = answer.at(where).get<std::string>();
    if (content.find_first_not_of(" \t\r\n") == std::string::npos) throw ChatError("chat model: empty message");
    return content;
}

ChatModelConfig chatModelConfigFromEnvironment() {
    ChatModelConfig config;
    config.url = env("LUMO_LLM_URL");
    config.model = env("LUMO_LLM_MODEL");
    config.key = env("LUMO_LLM_KEY");
    // The end-pointer check rejects trailing text: "1500" gives 1500, "1500ms" throws, as do zero,
    // negatives and anything over ten minutes. An unset variable keeps the 30000 default.
    if (auto t = env("LUMO_LLM_TIMEOUT_MS"); !t.empty()) {
        char* end = nullptr;
        const long ms = std::strtol(t.c_str(), &end, 10);
        if (*end != '\0' || ms <= 0 || ms > 600000)
            throw std::invalid_argument("LUMO_LLM_TIMEOUT_MS must be a number of milliseconds (1 to 600000)");
        config.timeoutMs = static_cast<int>(ms);
    }
    return config;
}

}  // namespace lumo::server::ai
