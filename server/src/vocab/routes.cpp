/*
 * Handles the wordbook's HTTP endpoints: listing a user's newest words, saving a word and deleting
 * one. Each handler first resolves the signed-in user and validates its input, then does its
 * database work inside one read or write call scoped to that user. Save normalises the optional
 * texts and the examples list before the repository decides whether the term is new.
 */
#include "vocab/routes.h"

#include "app/context.h"
#include "http/auth_guard.h"
#include "http/json_body.h"
#include "http/json_writer.h"
#include "http/router.h"
#include "vocab/vocab_repository.h"

#include <algorithm>
#include <memory>

namespace lumo::server::vocab {

namespace {

constexpr int kDefaultLimit = 50;
constexpr int kMaxLimit = 200;
constexpr std::size_t kMaxTermBytes = 200;
constexpr std::size_t kMaxTextBytes = 4000;
constexpr std::size_t kMaxExamplesBytes = 32000;

// A blank optional text is stored as absent.
std::optional<std::string> optionalText(const http::JsonBody& body, const char* name, std::size_t maxBytes) {
    auto value = body.optionalString(name);
    if (!value) return std::nullopt;
    std::string text = trimmed(*value);
    // The length limit applies to the trimmed text, and a value of only blanks becomes absent, not
    // an empty string.
    if (text.size() > maxBytes) throw http::BadRequest("too_long");
    if (text.empty()) return std::nullopt;
    return text;
}

// Examples arrive as the text of a JSON array of {en, vi} (or as the array itself) and are
// stored as text.
std::optional<std::string> examplesOf(const http::JsonBody& body) {
    // A missing or null field gives no examples. A string is parsed as JSON, and any other value
    // is taken as the list itself.
    if (!body.has("examples") || body.isNull("examples")) return std::nullopt;
    const http::Json& raw = body.raw()["examples"];
    http::Json list;
    if (raw.is_string()) {
        const std::string text = trimmed(raw.get<std::string>());
        if (text.empty()) return std::nullopt;
        try {
            list = http::parseJson(text);
        } catch (const http::BadRequest&) {
            throw http::BadRequest("invalid_examples");
        }
    } else {
        list = raw;
    }
    if (!list.is_array()) throw http::BadRequest("invalid_examples");
    for (const auto& e : list) {
        if (!e.is_object()) throw http::BadRequest("invalid_examples");
        // Each entry must be an object whose en and vi, when present, are strings or null; any
        // other keys are kept.
        for (const char* key : {"en", "vi"})
            if (e.contains(key) && !e[key].is_string() && !e[key].is_null()) throw http::BadRequest("invalid_examples");
    }
    // What is stored is the re-serialised list, so the size limit applies to that text rather than
    // to what the client sent.
    std::string text = list.dump();
    if (text.size() > kMaxExamplesBytes) throw http::BadRequest("too_long");
    return text;
}

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx) {}

    http::Response list(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        // A missing limit means 50 and a limit below 1 is refused; larger values are capped, so
        // 500 gives 200.
        const long long asked = req.queryInt("limit").value_or(kDefaultLimit);
        if (asked < 1) throw http::BadRequest("invalid_limit");
        const int limit = static_cast<int>(std::min<long long>(asked, kMaxLimit));
        // The writer starts with room for about 320 bytes per word: 16064 bytes for a limit of 50.
        http::JsonWriter out(64 + static_cast<std::size_t>(limit) * 320);
        out.beginObject().key("items").beginArray();
        _ctx.db.read([&](soci::session& s) { writeNewest(_ctx.db, s, out, user, limit); });
        out.endArray().endObject();
        return http::Response::rawJson(std::move(out).take());
    }

    http::Response save(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const http::JsonBody body(req);
        NewVocab word;
        word.term = trimmed(body.requiredString("term"));
        if (word.term.empty() || word.term.size() > kMaxTermBytes) throw http::BadRequest("invalid_term");
        word.ipa = optionalText(body, "ipa", kMaxTextBytes);
        word.meaningVi = optionalText(body, "meaningVi", kMaxTextBytes);
        word.sourceSentence = optionalText(body, "sourceSentence", kMaxTextBytes);
        word.examples = examplesOf(body);
        // A missing sourceType means "manual"; only manual, ocr and clipboard are accepted.
        word.sourceType = body.optionalString("sourceType").value_or("manual");
        if (word.sourceType != "manual" && word.sourceType != "ocr" && word.sourceType != "clipboard")
            throw http::BadRequest("invalid_source_type");

        const auto now = _ctx.clock.now();
        const auto [item, deduped] =
            _ctx.db.write([&](soci::session& s) { return VocabRepository(s).add(user, word, now); });
        http::Json out = toJson(item);
        out["deduped"] = deduped;
        // A term the user already has is answered 200 with the existing item and deduped true; a
        // new word gets 201.
        return http::Response::json(std::move(out), deduped ? 200 : 201);
    }

    http::Response remove(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const long long id = req.paramId("id");
        // The repository's false, meaning the user has no such word, becomes a 404 thrown inside
        // the write call.
        _ctx.db.write([&](soci::session& s) {
            if (!VocabRepository(s).remove(user, id)) throw http::NotFound();
        });
        http::Response r;
        r.status = 204;
        r.body = nullptr;
        return r;
    }

private:
    const Context& _ctx;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    // One Routes object is shared by the three handlers. It holds a reference to ctx, so the
    // Context must outlive the router.
    auto routes = std::make_shared<Routes>(ctx);
    router.get("/v1/vocab", [routes](const http::Request& r) { return routes->list(r); });
    router.post("/v1/vocab", [routes](const http::Request& r) { return routes->save(r); });
    router.del("/v1/vocab/:id", [routes](const http::Request& r) { return routes->remove(r); });
}

}  // namespace lumo::server::vocab
