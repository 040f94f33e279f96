#pragma once

namespace lumo::server {
struct Context;
namespace http {
class Router;
}
}  // namespace lumo::server

namespace lumo::server::srs {

// GET /v1/srs/due, POST /v1/srs/:id/review, GET /v1/srs/stats.
// Study days follow LUMO_TZ_OFFSET (default "+07:00") with a 4:00 rollover;
// LUMO_NEW_CARDS_PER_DAY (default 20) limits the new cards introduced per day.
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::srs
