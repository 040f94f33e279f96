#pragma once
// /v1/class/… : the learner's classes, joining by code, a class's materials and tests, and
// taking a test (class tests and lesson quizzes alike).

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::classes {

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::classes
