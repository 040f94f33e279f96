#pragma once

#include "core/config.h"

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

// What GET /v1/srs/stats reports, for other domains (a paired board reads the first two).
struct ReviewFigures {
    long long dueToday = 0;
    long long streak = 0;
    long long reviewedToday = 0;
    long long totalCards = 0;
};
ReviewFigures reviewFigures(const Context& ctx, UserId user);

}  // namespace lumo::server::srs
