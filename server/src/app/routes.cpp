/*
 * Registers every feature's HTTP handlers on one router, handing each the same Context. The health
 * route is answered inline. The order of registration follows the list below and has no effect on
 * matching beyond what the router does with distinct paths.
 */
#include "app/app.h"
#include "auth/routes.h"
#include "classes/routes.h"
#include "courses/routes.h"
#include "content/routes.h"
#include "ocr/routes.h"
#include "dict/routes.h"
#include "devices/routes.h"
#include "grammar/routes.h"
#include "profile/profile.h"
#include "pronounce/routes.h"
#include "settings/settings.h"
#include "srs/routes.h"
#include "translate/routes.h"
#include "vocab/routes.h"

namespace lumo::server {

void registerAllRoutes(http::Router& router, const Context& ctx) {
    // Uses no Context, so it answers with a plain success even when storage or services are not
    // involved.
    router.get("/v1/health", [](const http::Request&) { return http::Response::ok(); });
    auth::registerRoutes(router, ctx);
    settings::registerRoutes(router, ctx);
    profile::registerRoutes(router, ctx);
    vocab::registerRoutes(router, ctx);
    srs::registerRoutes(router, ctx);
    translate::registerRoutes(router, ctx);
    ocr::registerRoutes(router, ctx);
    dict::registerRoutes(router, ctx);
    devices::registerRoutes(router, ctx);
    pronounce::registerRoutes(router, ctx);
    content::registerRoutes(router, ctx);
    classes::registerRoutes(router, ctx);
    courses::registerRoutes(router, ctx);
    grammar::registerRoutes(router, ctx);
}

}  // namespace lumo::server
