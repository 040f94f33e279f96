/*
 * Registers the OCR endpoint: an authenticated JSON request carrying a picture as a data URL is
 * read to text, which is then translated.
 */
#include "ocr/routes.h"

#include "http/auth_guard.h"
#include "http/json_body.h"
#include "ocr/ocr_service.h"
#include "translate/routes.h"

namespace lumo::server::ocr {

namespace {

// True when the text holds no space, tab or line break, as "hello" but not "hello world"; it
// becomes translateText's single-word flag.
bool singleWord(const std::string& text) { return text.find_first_of(" \t\r\n") == std::string::npos; }

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    // ctx is captured by reference, so it must outlive the router's handlers.
    router.post("/v1/ocr", [&ctx](const http::Request& req) {
        const auto user = http::requireUser(req, ctx);
        const http::JsonBody body(req);
        const auto image = body.requiredString("imageBase64");
        // Only "vi" is accepted as a target; leaving translateTo out is allowed.
        if (const auto target = body.optionalString("translateTo"); target && *target != "vi")
            throw http::BadRequest("unsupported_language");

        std::string text;
        try {
            text = ctx.ocr.recognizeDataUrl(image);
        } catch (const ImageError& e) {
            throw http::HttpError(e.status(), e.what());
        } catch (const OcrUnavailable&) {
            throw http::HttpError(503, "ocr_unavailable");
        }
        // With nothing read, translation is skipped and the engine is reported as "offline".
        if (text.empty()) return http::Response::json({{"text", ""}, {"translation", ""}, {"engine", "offline"}});

        // The client gets the text with its line breaks, while the translator gets the
        // paragraph-joined form from flowedText.
        const auto result =
            translate::translateText(ctx, flowedText(text), singleWord(text), translate::userChoice(ctx, user));
        return http::Response::json({{"text", text}, {"translation", result.translation}, {"engine", result.engine}});
    });
}

}  // namespace lumo::server::ocr
