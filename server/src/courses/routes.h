#pragma once
// /v1/course/… : the catalogue, enrolment, a course with its progress, lessons, discussion and
// the certificate; /certificate/<code>, the public check of a certificate; lesson recordings.

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::courses {

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::courses
