#pragma once

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::pronounce {

// POST /v1/pronounce {target, transcript} → {score, feedback, details} (signed in).
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::pronounce
