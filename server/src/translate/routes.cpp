/*
 * Serves POST /v1/translate. The handler resolves the signed-in user, normalises and checks the
 * text, then loads the user's engine choice and own key through userChoice(). It calls the
 * Translator via translateText(), which turns engine failures into HTTP errors. The answer holds
 * the translation and the engine that produced it, plus IPA in word mode.
 */
#include "translate/routes.h"

#include <memory>

#include "http/auth_guard.h"
#include "http/json_body.h"
#include "settings/settings.h"

namespace lumo::server::translate {

namespace {

constexpr std::size_t kMaxTextBytes = 5000;  // about a page; engines bill by the character

// Example: "  a \t b\n\n c " becomes "a b\nc". A run containing a line break becomes one '\n' and
// other runs one space. Leading and trailing runs vanish, because a separator is written only
// before a following character and never into an empty output.
std::string normalised(const std::string& text) {
    // Trim, and make any run of white space inside one space or one line break.
    std::string out;
    bool space = false, newline = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v') {
            space = true;
            newline = newline || c == '\n';
            continue;
        }
        if (space && !out.empty()) out.push_back(newline ? '\n' : ' ');
        space = newline = false;
        out.push_back(c);
    }
    return out;
}

}  // namespace

UserChoice userChoice(const Context& ctx, UserId user) {
    const auto stored = settings::SettingsRepository(ctx.db).load(user);
    UserChoice choice;
    choice.preferredEngine = stored.preferredEngine;
    choice.ownProvider = stored.byoProvider;
    // The sealed key is opened only when an own provider is also set.
    if (stored.byoProvider && stored.byoKeySealed) choice.ownKey = ctx.secrets.open(*stored.byoKeySealed);
    return choice;
}

http::HttpError toHttpError(const EngineError& e) {
    switch (e.failure()) {
    case Failure::KeyRejected: return http::HttpError(502, "engine_key_rejected");
    case Failure::Quota: return http::HttpError(429, "engine_quota_exceeded");
    case Failure::Unavailable: break;
    }
    return http::HttpError(502, "engine_unavailable");
}

Translation translateText(const Context& ctx, const std::string& text, bool wordMode, const UserChoice& user) {
    try {
        return wordMode ? ctx.translator.word(text, user) : ctx.translator.sentence(text, user);
    } catch (const EngineError& e) {
        throw toHttpError(e);
    }
}

void registerRoutes(http::Router& router, const Context& ctx) {
    router.post("/v1/translate", [&ctx](const http::Request& req) {
        const auto user = http::requireUser(req, ctx);
        const http::JsonBody body(req);
        const auto text = normalised(body.requiredString("text"));
        const auto mode = body.optionalString("mode").value_or("sentence");
        if (mode != "word" && mode != "sentence") throw http::BadRequest("invalid_mode");
        // Checked after normalisation and counted in bytes, so a multi-byte character takes
        // several.
        if (text.size() > kMaxTextBytes) throw http::HttpError(413, "text_too_long");
        // Blank text answers at once, without loading settings or calling any engine.
        if (text.empty()) return http::Response::json({{"translation", ""}, {"engine", "offline"}});

        const auto result = translateText(ctx, text, mode == "word", userChoice(ctx, user));
        http::Json answer{{"translation", result.translation}, {"engine", result.engine}};
        if (mode == "word") answer["ipa"] = result.ipa;
        return http::Response::json(std::move(answer));
    }, http::Lane::remote);
}

}  // namespace lumo::server::translate
