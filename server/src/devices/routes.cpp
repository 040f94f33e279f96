/*
 * Exposes DeviceService over HTTP: one Routes object, built from the application context and
 * shared by the six handlers, parses each request, checks who is calling and shapes the JSON
 * answer. Board endpoints authenticate with the device credentials header, except hello, which has
 * no credentials yet. User endpoints require a signed-in user through the auth guard. Errors
 * thrown by the service, such as 400, 409 or 429, are not caught here and pass on as HTTP errors.
 */
#include "devices/routes.h"

#include <memory>

#include "app/context.h"
#include "auth/service.h"
#include "devices/devices.h"
#include "http/auth_guard.h"
#include "http/json_body.h"
#include "http/router.h"
#include "profile/profile.h"
#include "srs/routes.h"

namespace lumo::server::devices {

namespace {

// Only the id and, when present, the name are sent; the owner is left out.
http::Json deviceJson(const Device& d) {
    http::Json j{{"deviceId", d.deviceId}};
    if (d.name) j["name"] = *d.name;
    return j;
}

class Routes {
public:
    explicit Routes(const Context& ctx) : _ctx(ctx), _service(ctx.db, ctx.clock, ctx.auth.repository()) {}

    // ---- the board's side

    http::Response hello(const http::Request& req) {
        const http::JsonBody body(req);
        // The client's address feeds the per-address enrolment limit, and the secret appears only
        // in this 201 answer.
        const auto c = _service.enrol(body.optionalString("name"), req.remoteAddress);
        return http::Response::json({{"deviceId", c.deviceId}, {"deviceSecret", c.secret}}, 201);
    }

    http::Response code(const http::Request& req) {
        const auto device = requireDevice(req);
        const auto code = _service.issueCode(device.deviceId);
        return http::Response::json(
            {{"code", code.code}, {"expiresAt", code.expiresAt}, {"expiresIn", kCodeLifetime / 1000}});
    }

    // Who the board belongs to and how their review stands: the board greets them by name
    // and tells them what is due. Nothing else of the account is readable here.
    http::Response owner(const http::Request& req) {
        const auto device = requireDevice(req);
        // An unbound board gets only {bound: false}, without loading any profile or review data.
        if (!device.owner) return http::Response::json({{"bound", false}});
        const auto profile = profile::ProfileRepository(_ctx.db).load(*device.owner);
        const auto figures = srs::reviewFigures(_ctx, *device.owner);
        return http::Response::json({{"bound", true},
                                     {"fullName", profile.fullName},
                                     {"dueToday", figures.dueToday},
                                     {"streak", figures.streak}});
    }

    // ---- the user's side

    http::Response bind(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const http::JsonBody body(req);
        const auto device = _service.bind(user, body.requiredString("code"), req.remoteAddress);
        return http::Response::json({{"ok", true}, {"device", deviceJson(device)}});
    }

    http::Response mine(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        http::Json list = http::Json::array();
        for (const auto& d : _service.devicesOf(user)) list.push_back(deviceJson(d));
        return http::Response::json({{"devices", std::move(list)}});
    }

    http::Response unbind(const http::Request& req) {
        const auto user = http::requireUser(req, _ctx);
        const http::JsonBody body(req);
        // Someone else's board and an unknown id both answer 404, so the reply does not show
        // whether the board exists.
        if (!_service.unbind(user, body.requiredString("deviceId"))) throw http::NotFound();
        return http::Response::ok();
    }

private:
    Device requireDevice(const http::Request& req) {
        const auto header = req.header("authorization");
        // A missing or malformed header and wrong credentials all answer the same 401
        // device_unauthorized.
        const auto creds = header ? deviceCredentials(*header) : std::nullopt;
        if (!creds) throw http::Unauthorized("device_unauthorized");
        auto device = _service.authenticate(creds->first, creds->second);
        if (!device) throw http::Unauthorized("device_unauthorized");
        return *device;
    }

    const Context& _ctx;
    DeviceService _service;
};

}  // namespace

void registerRoutes(http::Router& router, const Context& ctx) {
    // Every lambda holds the shared_ptr, so Routes and its DeviceService live as long as the
    // router keeps the handlers.
    auto routes = std::make_shared<Routes>(ctx);
    router.post("/v1/xiaozhi/device/hello", [routes](const http::Request& r) { return routes->hello(r); });
    router.post("/v1/xiaozhi/device/code", [routes](const http::Request& r) { return routes->code(r); });
    router.get("/v1/xiaozhi/device/owner", [routes](const http::Request& r) { return routes->owner(r); });
    router.post("/v1/xiaozhi/device/bind", [routes](const http::Request& r) { return routes->bind(r); });
    router.get("/v1/xiaozhi/device/mine", [routes](const http::Request& r) { return routes->mine(r); });
    router.post("/v1/xiaozhi/device/unbind", [routes](const http::Request& r) { return routes->unbind(r); });
}

}  // namespace lumo::server::devices
