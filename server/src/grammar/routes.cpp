/*
 * Registers `POST /v1/ai/grammar`. It requires a signed-in user and reads `"text"` from the JSON
 * body. Text over the character limit is refused with 413. Otherwise it returns each issue from
 * the shared checker as an object in an `"issues"` array.
 */
#include "grammar/routes.h"

#include "grammar/grammar.h"
#include "grammar/text.h"
#include "http/auth_guard.h"
#include "http/json_body.h"

namespace lumo::server::grammar {

void registerRoutes(http::Router& router, const Context& ctx) {
    // `ctx` is captured by reference, so the context must outlive the router's handlers.
    router.post("/v1/ai/grammar", [&ctx](const http::Request& req) {
        // The user check runs before the body is parsed, so an unauthenticated request fails
        // without reading the body.
        http::requireUser(req, ctx);
        const http::JsonBody body(req);
        // The text as sent: offsets count from its first character, leading blanks included.
        const auto text = body.requiredString("text");
        // The limit is measured with `characterCount` rather than the byte size of the UTF-8
        // string.
        if (characterCount(text) > kMaxTextCharacters) throw http::HttpError(413, "text_too_long");
        // Starts as an empty array, so a text with no issues still yields `"issues": []`.
        http::Json issues = http::Json::array();
        for (const auto& issue : ctx.grammar.check(text))
            issues.push_back({{"start", issue.start},
                              {"end", issue.end},
                              {"type", issue.type},
                              {"label", issue.label},
                              {"wrong", issue.wrong},
                              {"right", issue.right},
                              {"why", issue.why}});
        return http::Response::json({{"issues", std::move(issues)}});
    });
}

}  // namespace lumo::server::grammar
