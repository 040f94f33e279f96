/*
 * Exposes register, login and logout over HTTP. Each handler reads a JSON body, calls AuthService,
 * and returns the issued session token as accessToken. Failures reach the client as the HttpError
 * thrown by the service. One Routes object holds a reference to the Context and is shared by the
 * three handler lambdas through a shared_ptr, so it lives as long as the router keeps them.
 */
#include "auth/routes.h"

#include <memory>

#include "auth/service.h"
#include "http/auth_guard.h"
#include "http/json_body.h"

namespace lumo::server::auth {
namespace {

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx) {}

    http::Response registerAccount(const http::Request& req) {
        // Missing or non-string fields are reported by JsonBody's required accessors before the
        // service is called.
        const http::JsonBody body(req);
        const auto token = _ctx.auth.registerUser(body.requiredString("email"), body.requiredString("password"),
                                                  req.remoteAddress);
        return http::Response::json({{"accessToken", token}});
    }

    http::Response login(const http::Request& req) {
        const http::JsonBody body(req);
        auto code = body.optionalString("code");
        if (code) {
            // The client trims; a code with spaces inside is simply wrong.
            while (!code->empty() && code->back() == ' ') code->pop_back();
            while (!code->empty() && code->front() == ' ') code->erase(code->begin());
        }
        const auto token = _ctx.auth.login(body.requiredString("email"), body.requiredString("password"), code,
                                           req.remoteAddress);
        return http::Response::json({{"accessToken", token}});
    }

    http::Response logout(const http::Request& req) {
        // Rejects a request without a valid session before anything is deleted; only then is that
        // bearer token's session removed.
        http::requireUser(req, _ctx);
        _ctx.auth.logout(http::bearerToken(req));
        return http::Response::ok();
    }

private:
    // A reference, so the Context must outlive every registered route.
    const Context& _ctx;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    auto routes = std::make_shared<Routes>(ctx);
    // Both hash a password: off the HTTP threads.
    router.post("/v1/auth/register", [routes](const http::Request& r) { return routes->registerAccount(r); },
                http::Lane::heavy);
    router.post("/v1/auth/login", [routes](const http::Request& r) { return routes->login(r); }, http::Lane::heavy);
    // Logout stays on the default lane, since it does no password hashing.
    router.post("/v1/auth/logout", [routes](const http::Request& r) { return routes->logout(r); });
}

}  // namespace lumo::server::auth
