#pragma once
// The web practice pages: plain files from the share folder's web/ directory, served
// without a session so that a browser can open them from a link.

#include <optional>
#include <string>
#include <string_view>

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::web {

// The Content-Type for a servable file name ("aptis-game.html"), or nullopt when the name
// could reach outside the folder (slashes, "..", hidden files) or its type is not served.
std::optional<std::string> contentTypeFor(std::string_view name);

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::web
