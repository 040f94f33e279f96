#pragma once

#include "app/context.h"
#include "http/router.h"

namespace lumo::server::exams {

// How long after the time limit a submission still counts: the answer travels, the clock of
// the learner's machine may run a little behind.
inline constexpr Millis kSubmitGrace = 2 * 60'000;

// GET /v1/exams?type=, POST /v1/exams/{id}/start, POST /v1/exams/attempt/{id}/submit (signed
// in) and the listening recordings GET /v1/audio/exams/{part}.wav (public: the client's media
// player sends no token).
void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::exams
