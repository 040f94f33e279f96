// The speech module: recognition with PocketSphinx.
#include "module_services.h"
#include "sphinx_recognizer.h"

extern "C" Q_DECL_EXPORT lumo::platform::SpeechRecognizer* lumo_create_speech_recognizer()
{
    return new lumo::host::SphinxSpeechRecognizer;
}
