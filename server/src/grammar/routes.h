#pragma once

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::grammar {

// Characters a check takes; a longer text is 413 text_too_long.
inline constexpr std::size_t kMaxTextCharacters = 10000;

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::grammar
