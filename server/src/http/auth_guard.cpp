/*
 * Turns an "Authorization: Bearer <token>" header into a signed-in user through the auth service,
 * throwing Unauthorized (401) for a missing header, another scheme, an empty token or one the
 * service rejects.
 */
#include "http/auth_guard.h"

#include "auth/service.h"

namespace lumo::server::http {

std::string bearerToken(const Request& request) {
    const auto value = request.header("authorization");
    if (!value || value->size() < 8) return {};
    // The first seven characters must be "bearer " in any case; a value under 8 characters leaves
    // no room for a token.
    std::string scheme = value->substr(0, 7);
    for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (scheme != "bearer ") return {};
    auto token = value->substr(7);
    while (!token.empty() && token.front() == ' ') token.erase(token.begin());
    while (!token.empty() && token.back() == ' ') token.pop_back();
    return token;
}

UserId requireUser(const Request& request, const Context& ctx) {
    const auto token = bearerToken(request);
    if (token.empty()) throw Unauthorized();
    const auto user = ctx.auth.authenticate(token);
    if (!user) throw Unauthorized();
    return *user;
}

}  // namespace lumo::server::http
