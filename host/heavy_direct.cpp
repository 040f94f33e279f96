// The heavy services linked in, for the tests and benchmarks that use them.
#include "keychain_store.h"
#include "media_services.h"
#include "plugins.h"
#include "sphinx_recognizer.h"

namespace lumo::host {

HeavyServices heavyServices()
{
    return {std::make_shared<MediaAudioPlayerFactory>(), std::make_shared<KeychainStore>(),
            std::make_shared<QtTextToSpeechFactory>(), std::make_shared<SphinxSpeechRecognizer>()};
}

} // namespace lumo::host
