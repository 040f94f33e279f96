#pragma once

#include "app/context.h"
#include "http/message.h"

namespace lumo::server::http {

// The token of "Authorization: Bearer <token>", or empty.
std::string bearerToken(const Request& request);

// The signed-in user, or 401 {"error":"unauthorized"}.
UserId requireUser(const Request& request, const Context& ctx);

}  // namespace lumo::server::http
