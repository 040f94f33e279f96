/*
 * Registers POST /v1/pronounce. A signed-in user sends target text and an optional recogniser
 * transcript and gets back the Scorer's JSON. One Scorer is built from the dictionary's
 * pronunciation data, and every request shares it.
 */
#include "pronounce/routes.h"

#include <memory>
#include <stdexcept>

#include "dict/dictionary.h"
#include "http/auth_guard.h"
#include "http/json_body.h"
#include "pronounce/scorer.h"

namespace lumo::server::pronounce {

namespace {

// A sentence to read aloud, not a page: alignment is quadratic in the phonemes.
constexpr std::size_t kMaxTargetBytes = 300;
constexpr std::size_t kMaxTranscriptBytes = 600;

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    auto scorer = std::make_shared<Scorer>(ctx.dictionary.pronunciation());
    router.post("/v1/pronounce", [&ctx, scorer](const http::Request& request) {
        http::requireUser(request, ctx);
        const http::JsonBody body(request);
        const std::string target = body.requiredString("target");
        const std::string transcript = body.optionalString("transcript").value_or("");
        // A missing transcript becomes an empty string, which the scorer answers with score 0.
        if (target.size() > kMaxTargetBytes || transcript.size() > kMaxTranscriptBytes)
            throw http::BadRequest("too_long");
        try {
            return http::Response::json(scorer->score(target, transcript).toJson());
        } catch (const std::invalid_argument&) {
            throw http::BadRequest("invalid_target");
        }
    });
}

}  // namespace lumo::server::pronounce
