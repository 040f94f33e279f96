#pragma once
// The tutor backed by a chat model: the prompt that sets it up for this learner, and the
// checks its answer must pass before it reaches the learner.

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "ai/chat_model.h"
#include "tutor/tutor.h"

namespace lumo::server::tutor {

// The model's answer is unusable (broken JSON, or no reply in it).
struct BadModelAnswer : std::runtime_error {
    using std::runtime_error::runtime_error;
};

std::string systemPrompt(const TutorInput& input);
// The system prompt, then the conversation as it stands.
std::vector<ai::ChatMessage> modelMessages(const TutorInput& input);

struct ModelAnswer {
    std::string reply;
    // Absent when the model gave none that can be used: the grammar checker's go instead.
    std::optional<std::vector<Correction>> corrections;
};

// Reads {"reply", "corrections": [{wrong, right, why}]} from the model's message. A message
// in plain text (a model that ignores the JSON request) is the reply itself. A correction
// counts only when its `wrong` text is in the learner's message. Throws BadModelAnswer.
ModelAnswer parseModelAnswer(const std::string& content, const std::string& learnerMessage);

// The model's reply and corrections; `fallback` gives the corrections when the model's are
// unusable (called only then). Throws ai::ChatError and BadModelAnswer.
TutorReply askModel(const ai::ChatModel& model, const TutorInput& input,
                    const std::function<std::vector<Correction>()>& fallback);

}  // namespace lumo::server::tutor
