#pragma once

namespace lumo::server {
struct Context;
namespace http {
class Router;
}
}  // namespace lumo::server

namespace lumo::server::vocab {

// GET /v1/vocab, POST /v1/vocab, DELETE /v1/vocab/:id
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::vocab
