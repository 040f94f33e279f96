#pragma once

namespace lumo::server {
struct Context;
namespace http {
class Router;
}
}  // namespace lumo::server

namespace lumo::server::devices {

// The board's side (it authenticates with "Authorization: Device <id>:<secret>"):
//   POST /v1/xiaozhi/device/hello {name?} → 201 {deviceId, deviceSecret}   first contact
//   POST /v1/xiaozhi/device/code         → {code, expiresAt, expiresIn}    6 digits, 10 minutes
//   GET  /v1/xiaozhi/device/owner        → {bound: false} | {bound: true, fullName, dueToday, streak}
// The signed-in user's side:
//   POST /v1/xiaozhi/device/bind {code}, GET /v1/xiaozhi/device/mine, POST /v1/xiaozhi/device/unbind {deviceId}
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::devices
