/*
 * Declares the function that adds the OCR route to a router.
 */
#pragma once

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::ocr {

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::ocr
