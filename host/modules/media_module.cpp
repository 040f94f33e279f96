// The media module: playback through Qt Multimedia, reading aloud through Qt TextToSpeech.
#include "media_services.h"
#include "module_services.h"

extern "C" Q_DECL_EXPORT lumo::platform::AudioPlayer* lumo_create_audio_player()
{
    return new lumo::host::MediaAudioPlayer;
}

extern "C" Q_DECL_EXPORT lumo::platform::TextToSpeech* lumo_create_text_to_speech()
{
    return new lumo::host::QtTextToSpeech;
}
