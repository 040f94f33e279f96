#pragma once

#include "app/context.h"
#include "http/message.h"
#include "http/router.h"
#include "translate/translator.h"

namespace lumo::server::translate {

// The signed-in user's engine choice and own key, from the settings store.
UserChoice userChoice(const Context& ctx, UserId user);

// A failure of the chosen engine as the client sees it: 502 engine_key_rejected (never 401,
// which would end the session), 429 engine_quota_exceeded, 502 engine_unavailable.
http::HttpError toHttpError(const EngineError& e);

// Word mode for a single word, sentence mode for anything else; what OCR uses.
Translation translateText(const Context& ctx, const std::string& text, bool wordMode, const UserChoice& user);

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::translate
