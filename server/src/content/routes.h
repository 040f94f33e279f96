#pragma once

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::content {

// GET /v1/content/exercises?limit=&level=&skill= (signed in) and the listening recordings
// GET /v1/audio/listening/{id}.wav (public: the client's media player sends no token).
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::content
