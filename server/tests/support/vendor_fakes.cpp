/*
 * An HTTP server on loopback that imitates three translation vendors. The constructor registers
 * one handler per vendor path on a router and starts a server on a system-chosen port. Each
 * handler first logs the request, then applies the vendor's per-name mode (Normal, Quota, Slow,
 * Broken), checks the key, validates the body and returns translated(vendor, text). Tests read the
 * log through seen() and translations() and switch behaviour with setMode; both take the same
 * mutex as the handlers.
 */
#include "support/vendor_fakes.h"

#include <chrono>
#include <thread>

namespace lumo::server::test {

namespace {

using http::Json;
using http::Response;

// Google's html format escapes what HTML would read as markup.
std::string htmlEscaped(const std::string& text) {
    // Example: "a<b" becomes "a&lt;b", and a single quote becomes "&#39;".
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out.push_back(c);
        }
    }
    return out;
}

Json bodyOf(const http::Request& r) {
    // Passing false to parse keeps invalid JSON from throwing; such a body becomes a null value.
    auto j = Json::parse(r.body, nullptr, false);
    return j.is_discarded() ? Json() : j;
}

}  // namespace

FakeVendors::FakeVendors() {
    // Every request is logged before any check, so seen() also contains requests that were
    // refused.
    auto record = [this](const char* vendor, const http::Request& r) {
        std::lock_guard lock(_mutex);
        _seen.push_back({vendor, r});
    };
    // Slow sleeps 2 s and then answers normally, which is longer than the clients' time limit in
    // the engine tests; Broken answers 503 at once. Any other mode falls through to the vendor's
    // own checks.
    auto slowOrBroken = [this](const std::string& vendor) -> std::optional<Response> {
        const auto m = mode(vendor);
        if (m == VendorMode::Slow) std::this_thread::sleep_for(std::chrono::milliseconds(2000));
        if (m == VendorMode::Broken) return Response::json({{"oops", true}}, 503);
        return std::nullopt;
    };

    // [=, this] copies the record and slowOrBroken lambdas into the handler; both refer back to
    // this object.
    _router.post("/google/language/translate/v2", [=, this](const http::Request& r) {
        record("google", r);
        if (auto early = slowOrBroken("google")) return *early;
        // The key is read from the x-goog-api-key header first and from the key query parameter
        // only when the header is absent.
        const auto key = r.header("x-goog-api-key").value_or(r.query("key").value_or(""));
        // The key is checked before the quota, so a wrong key gets 400 even in Quota mode.
        if (key != googleKey) {
            return Response::json(
                {{"error",
                  {{"code", 400},
                   {"message", "API key not valid. Please pass a valid API key."},
                   {"errors", Json::array({{{"message", "API key not valid. Please pass a valid API key."},
                                            {"domain", "global"},
                                            {"reason", "badRequest"}}})},
                   {"status", "INVALID_ARGUMENT"},
                   {"details", Json::array({{{"@type", "type.googleapis.com/google.rpc.ErrorInfo"},
                                             {"reason", "API_KEY_INVALID"},
                                             {"domain", "googleapis.com"}}})}}}},
                400);
        }
        if (mode("google") == VendorMode::Quota)
            return Response::json({{"error",
                                    {{"code", 403},
                                     {"message", "Daily Limit Exceeded"},
                                     {"errors", Json::array({{{"domain", "usageLimits"}, {"reason", "dailyLimitExceeded"}}})}}}},
                                  403);
        const auto body = bodyOf(r);
        const auto q = body.value("q", "");
        // Without a format the reply is HTML-escaped: q "a<b" gives "google:a&lt;b", while format
        // "text" gives "google:a<b".
        const auto format = body.value("format", "html");
        const auto text = translated("google", q);
        return Response::json(
            {{"data", {{"translations", Json::array({{{"translatedText", format == "text" ? text : htmlEscaped(text)},
                                                      {"detectedSourceLanguage", "en"}}})}}}});
    });

    // One handler per plan: seen() records the plan name as the vendor, but both plans share the
    // single "deepl" mode.
    for (const char* plan : {"deepl-free", "deepl-pro"}) {
        const std::string vendor = plan;
        _router.post("/" + vendor + "/v2/translate", [=, this](const http::Request& r) {
            record(vendor.c_str(), r);
            if (auto early = slowOrBroken("deepl")) return *early;
            const auto auth = r.header("authorization").value_or("");
            const std::string expected = vendor == "deepl-free" ? deeplFreeKey : deeplProKey;
            // The header must be exactly "DeepL-Auth-Key " followed by this plan's key, so the
            // other plan's valid key is refused too.
            if (auth != "DeepL-Auth-Key " + expected) {
                // DeepL answers a key for the other plan's host with the same 403.
                return Response::json({{"message", "Authorization failure, check auth_key"}}, 403);
            }
            // DeepL reports an exhausted quota with status 456.
            if (mode("deepl") == VendorMode::Quota) return Response::json({{"message", "Quota Exceeded"}}, 456);
            const auto body = bodyOf(r);
            // A body without a text array, or with any target other than VI, is refused with 400.
            // The texts are translated in order, one entry each.
            if (!body.contains("text") || !body["text"].is_array() || body.value("target_lang", "") != "VI")
                return Response::json({{"message", "Value for 'target_lang' not supported."}}, 400);
            Json out = Json::array();
            for (const auto& t : body["text"])
                out.push_back({{"detected_source_language", "EN"}, {"text", translated("deepl", t.get<std::string>())}});
            return Response::json({{"translations", out}});
        });
    }

    _router.post("/libre/translate", [=, this](const http::Request& r) {
        record("libre", r);
        if (auto early = slowOrBroken("libre")) return *early;
        const auto body = bodyOf(r);
        // An empty libreKey accepts any api_key, including none.
        if (!libreKey.empty() && body.value("api_key", "") != libreKey)
            return Response::json({{"error", "Invalid API key"}}, 403);
        if (mode("libre") == VendorMode::Quota)
            return Response::json({{"error", "Slowdown: 30 per 1 minute"}}, 429);
        // Only English to Vietnamese is accepted.
        if (body.value("target", "") != "vi" || body.value("source", "") != "en")
            return Response::json({{"error", "vi is not supported"}}, 400);
        return Response::json({{"translatedText", translated("libre", body.value("q", ""))}});
    });
    // The language list ignores modes and keys, and as a GET it is not counted by translations().
    _router.get("/libre/languages", [=, this](const http::Request& r) {
        record("libre", r);
        // The atomic flag lets a test switch the answer while the server threads are running.
        Json targets = libreOffersVietnamese ? Json::array({"en", "fr", "vi"}) : Json::array({"en", "fr"});
        return Response::json(Json::array({{{"code", "en"}, {"name", "English"}, {"targets", targets}},
                                           {{"code", "fr"}, {"name", "French"}, {"targets", Json::array({"en"})}}}));
    });

    http::ServerOptions options;
    options.host = "127.0.0.1";
    options.port = 0;
    // Four threads let a Slow handler sleep without blocking requests to the other vendors.
    options.threads = 4;
    _server = std::make_unique<http::HttpServer>(_router, options);
    _server->start();
    // The real port is known only after start(), because port 0 asks the system to choose.
    _port = _server->port();
}

// Stopping in the destructor ends the server's threads before the members their handlers use are
// destroyed.
FakeVendors::~FakeVendors() { stop(); }

void FakeVendors::stop() {
    if (_server) _server->stop();
}

std::string FakeVendors::url(const std::string& vendor) const {
    return "http://127.0.0.1:" + std::to_string(_port) + "/" + vendor;
}

void FakeVendors::setMode(const std::string& vendor, VendorMode m) {
    std::lock_guard lock(_mutex);
    for (auto& [v, mode] : _modes)
        if (v == vendor) {
            mode = m;
            return;
        }
    _modes.emplace_back(vendor, m);
}

VendorMode FakeVendors::mode(const std::string& vendor) const {
    std::lock_guard lock(_mutex);
    for (const auto& [v, m] : _modes)
        if (v == vendor) return m;
    // A vendor that was never set is Normal.
    return VendorMode::Normal;
}

std::vector<SeenRequest> FakeVendors::seen() const {
    std::lock_guard lock(_mutex);
    return _seen;
}

std::size_t FakeVendors::translations(const std::string& vendor) const {
    std::size_t n = 0;
    for (const auto& s : seen())
        if (s.vendor.starts_with(vendor) && s.request.method == "POST") ++n;
    return n;
}

}  // namespace lumo::server::test
