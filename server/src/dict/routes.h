#pragma once

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::dict {

// GET /v1/dictionary/lookup (signed in) and GET /v1/audio/us/{word}.wav (public: the
// client's media player sends no token).
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::dict
