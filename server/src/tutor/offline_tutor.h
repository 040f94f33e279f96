#pragma once
// The tutor that answers without a language model: a short reply in simple English to what
// the learner said (a question gets a brief answer, a statement a reaction), then a follow-up
// question from the learner's own words or from the topic. The same history always gets the
// same reply, and a reply never repeats the one before it.

#include <string>

#include "tutor/tutor.h"

namespace lumo::server::tutor {

// The text said once per conversation, in the first reply: the tutor is a simple one.
extern const char* const kOfflineNote;       // shown
extern const char* const kOfflineNoteSpoken;  // read aloud in voice mode, so in English

// `hasCorrections`: notes on the learner's English go with this reply.
std::string offlineReply(const TutorInput& input, bool hasCorrections);

}  // namespace lumo::server::tutor
