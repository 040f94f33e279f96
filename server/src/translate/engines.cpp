/*
 * Implements the three remote engines' translate calls. Each builds an HttpCall from the
 * configured base URL with trailing slashes removed, a JSON body and the engine's timeout, and
 * sends it through call(). On status 200 it reads one string out of the JSON answer with textAt().
 * Any other status goes through fail() to an EngineError carrying KeyRejected, Quota or
 * Unavailable. Transport failures, unreadable JSON and missing or blank translations all become
 * Unavailable. The LibreTranslate engine also has a GET probe of its language list.
 */
#include "translate/engines.h"

#include <nlohmann/json.hpp>

#include <algorithm>

#include "translate/http_client.h"

namespace lumo::server::translate {

using Json = nlohmann::json;

std::string withoutTrailingSlash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

namespace {

// Turns a TransportError into EngineError Unavailable, prefixed with the engine id, so callers
// catch one exception type; whether the call timed out is not kept.
HttpReply call(const char* engine, HttpCall request) {
    try {
        return perform(request);
    } catch (const TransportError& e) {
        throw EngineError(Failure::Unavailable, std::string(engine) + ": " + e.what());
    }
}

// Parses without exceptions: malformed text yields a discarded value, which becomes Unavailable
// instead of a parse_error reaching the caller.
Json parse(const char* engine, const HttpReply& reply) {
    auto json = Json::parse(reply.body, nullptr, false);
    if (json.is_discarded()) throw EngineError(Failure::Unavailable, std::string(engine) + ": answer is not JSON");
    return json;
}

std::string trimmed(std::string s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t\r\n") - first + 1);
}

// The value at the pointer must exist and be a string, and it is trimmed; a translation of only
// white space also fails, so a 200 never yields an empty result.
std::string textAt(const char* engine, const Json& answer, const Json::json_pointer& where) {
    if (!answer.contains(where) || !answer.at(where).is_string())
        throw EngineError(Failure::Unavailable, std::string(engine) + ": answer without a translation");
    auto text = trimmed(answer.at(where).get<std::string>());
    if (text.empty()) throw EngineError(Failure::Unavailable, std::string(engine) + ": empty translation");
    return text;
}

// Never returns, which lets the switch cases below end in fail() with no break or return.
[[noreturn]] void fail(const char* engine, Failure failure, long status) {
    throw EngineError(failure, std::string(engine) + ": HTTP " + std::to_string(status));
}

}  // namespace

std::string GoogleEngine::translate(const std::string& text, const std::string& key) const {
    HttpCall request;
    request.url = withoutTrailingSlash(_baseUrl) + "/language/translate/v2";
    // The key travels in a header rather than the query, so no URL anywhere carries it.
    request.headers = {"Content-Type: application/json; charset=utf-8", "X-Goog-Api-Key: " + key};
    // "text": the default "html" answers with &#39; and &quot; in place of the characters.
    request.body = Json{{"q", text}, {"source", "en"}, {"target", "vi"}, {"format", "text"}}.dump();
    request.timeout = _timeout;
    const auto reply = call(id(), request);
    if (reply.status == 200) return textAt(id(), parse(id(), reply), Json::json_pointer("/data/translations/0/translatedText"));

    // {"error": {"code", "message", "status", "errors": [{"reason"}], "details": [{"reason"}]}}
    const auto answer = Json::parse(reply.body, nullptr, false);
    // Reasons are gathered from both error.errors[] and error.details[], skipping items without a
    // string reason. A body that is not JSON leaves both reasons and status empty, so only the
    // HTTP status decides.
    std::vector<std::string> reasons;
    std::string status;
    if (answer.is_object() && answer.contains("error") && answer["error"].is_object()) {
        const auto& e = answer["error"];
        if (e.contains("status") && e["status"].is_string()) status = e["status"].get<std::string>();
        for (const char* list : {"errors", "details"})
            if (e.contains(list) && e[list].is_array())
                for (const auto& item : e[list])
                    if (item.is_object() && item.contains("reason") && item["reason"].is_string())
                        reasons.push_back(item["reason"].get<std::string>());
    }
    auto has = [&](std::string_view r) { return std::find(reasons.begin(), reasons.end(), r) != reasons.end(); };
    // Quota is tested before the key checks, so a 403 whose reason is dailyLimitExceeded is
    // reported as Quota, not KeyRejected.
    const bool quota = reply.status == 429 || status == "RESOURCE_EXHAUSTED" || has("rateLimitExceeded") ||
                       has("userRateLimitExceeded") || has("dailyLimitExceeded") || has("quotaExceeded") ||
                       has("RATE_LIMIT_EXCEEDED");
    if (quota) fail(id(), Failure::Quota, reply.status);
    if (reply.status == 401 || reply.status == 403 || has("API_KEY_INVALID") || has("keyInvalid"))
        fail(id(), Failure::KeyRejected, reply.status);
    fail(id(), Failure::Unavailable, reply.status);
}

// A key is free only with at least one character before the suffix: "abc:fx" is free, while ":fx"
// and "abc" are not.
bool DeepLEngine::isFreeKey(const std::string& key) { return key.size() > 3 && key.ends_with(":fx"); }

std::string DeepLEngine::translate(const std::string& text, const std::string& key) const {
    HttpCall request;
    // The host follows the key, so one DeepLEngine serves free and paid keys alike.
    request.url = withoutTrailingSlash(isFreeKey(key) ? _freeUrl : _proUrl) + "/v2/translate";
    request.headers = {"Content-Type: application/json", "Authorization: DeepL-Auth-Key " + key};
    request.body = Json{{"text", Json::array({text})}, {"source_lang", "EN"}, {"target_lang", "VI"}}.dump();
    request.timeout = _timeout;
    const auto reply = call(id(), request);
    switch (reply.status) {
    case 200: return textAt(id(), parse(id(), reply), Json::json_pointer("/translations/0/text"));
    case 401:
    case 403: fail(id(), Failure::KeyRejected, reply.status);
    case 429:  // too many requests
    case 456:  // quota exceeded
        fail(id(), Failure::Quota, reply.status);
    default: fail(id(), Failure::Unavailable, reply.status);
    }
}

std::string LibreTranslateEngine::translate(const std::string& text, const std::string& key) const {
    HttpCall request;
    request.url = withoutTrailingSlash(_url) + "/translate";
    request.headers = {"Content-Type: application/json"};
    Json body{{"q", text}, {"source", "en"}, {"target", "vi"}, {"format", "text"}};
    // An empty key is left out of the body entirely rather than sent as an empty api_key.
    if (!key.empty()) body["api_key"] = key;
    request.body = body.dump();
    request.timeout = _timeout;
    const auto reply = call(id(), request);
    switch (reply.status) {
    case 200: return textAt(id(), parse(id(), reply), Json::json_pointer("/translatedText"));
    case 401:
    case 403: fail(id(), Failure::KeyRejected, reply.status);  // invalid api_key, or banned
    case 429: fail(id(), Failure::Quota, reply.status);
    default: fail(id(), Failure::Unavailable, reply.status);
    }
}

// Uses the caller's limit, not _timeout. A non-200 throws, while a readable answer without the
// pair returns false, so the caller can tell unreachable from unsupported.
bool LibreTranslateEngine::offersEnglishToVietnamese(std::chrono::milliseconds limit) const {
    HttpCall request;
    request.method = "GET";
    request.url = withoutTrailingSlash(_url) + "/languages";
    request.timeout = limit;
    const auto reply = call(id(), request);
    if (reply.status != 200) fail(id(), Failure::Unavailable, reply.status);
    const auto list = parse(id(), reply);
    if (!list.is_array()) return false;
    for (const auto& lang : list) {
        // Entries that are not objects, are not "en" or lack targets are skipped; the answer is
        // true as soon as an "en" entry lists "vi".
        if (!lang.is_object() || lang.value("code", "") != "en" || !lang.contains("targets")) continue;
        const auto& targets = lang["targets"];
        if (targets.is_array() && std::find(targets.begin(), targets.end(), Json("vi")) != targets.end()) return true;
    }
    return false;
}

}  // namespace lumo::server::translate
