#pragma once
// What both tutors (the language model and the offline one) work from and answer.

#include <optional>
#include <string>
#include <vector>

namespace lumo::server::tutor {

struct Turn {
    std::string role;  // "user" or "assistant"
    std::string content;
};

struct Correction {
    std::string wrong, right, why;  // why: Vietnamese
    bool operator==(const Correction&) const = default;
};

struct TutorInput {
    std::vector<Turn> history;  // oldest first, capped; ends with the learner's message
    std::string topic = "daily life";
    bool voice = false;          // the reply is read aloud
    std::string learnerName;     // how to address the learner; empty when unknown
    std::optional<int> age;
    // True when an earlier reply of this conversation came from the tutor (not a failed turn).
    bool tutorSpokeBefore = false;

    const std::string& lastMessage() const { return history.back().content; }
};

struct TutorReply {
    std::string reply;
    std::vector<Correction> corrections;
    std::string engine;  // "model" or "offline"
};

// "Nguyễn Văn An" → "An": Vietnamese names put the given name last, and that is the one
// a learner is called by. A single word is kept as it is.
std::string givenName(const std::string& fullName);

}  // namespace lumo::server::tutor
