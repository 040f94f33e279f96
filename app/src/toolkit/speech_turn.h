#pragma once
// The screens share one speech recogniser, and a new turn stops the one before it without a
// word to its listeners. The turn that listened last is marked on the recogniser, so a
// screen whose turn was taken over ignores what the recogniser reports next.

#include "platform/services/speech_recognizer.h"

#include <QVariant>

namespace lumo {

inline void claimSpeechTurn(platform::SpeechRecognizer& recognizer, QObject* turn)
{
    recognizer.setProperty("lumoTurn", QVariant::fromValue(turn));
}

inline bool ownsSpeechTurn(const platform::SpeechRecognizer& recognizer, const QObject* turn)
{
    return turn && recognizer.property("lumoTurn").value<QObject*>() == turn;
}

} // namespace lumo
