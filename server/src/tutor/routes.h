#pragma once
// POST /v1/ai/tutor {history, topic?, voice?} → {reply, corrections: [{wrong, right, why}], engine}

#include <functional>
#include <string>
#include <vector>

#include "app/context.h"
#include "http/router.h"
#include "tutor/tutor.h"

namespace lumo::server::tutor {

inline constexpr std::size_t kMaxBodyBytes = 512 * 1024;  // a long conversation, sent whole each turn
inline constexpr std::size_t kMaxMessageChars = 1000;     // the learner's new message
inline constexpr std::size_t kMaxContextBytes = 4000;     // an earlier turn is cut to this for the model
inline constexpr std::size_t kMaxTurns = 20;              // the latest turns the tutor reads
inline constexpr std::size_t kMaxTopicChars = 60;

// What the client puts in a turn when its request failed; not a thing the tutor said.
inline constexpr const char* kClientFailureText = "Lỗi kết nối.";

// Checks and trims a request body into the tutor's input; throws http::HttpError (400, 413).
TutorInput parseTutorRequest(const std::string& body);

void registerRoutes(http::Router& router, const Context& ctx);

}  // namespace lumo::server::tutor
