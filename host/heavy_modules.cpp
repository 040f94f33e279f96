// The program's heavy services: stand-ins that load their modules on first use.
#include "module_services.h"
#include "plugins.h"

namespace lumo::host {

HeavyServices heavyServices()
{
    auto media = std::make_shared<HostModule>(QStringLiteral("media"));
    return {std::make_shared<ModuleAudioPlayerFactory>(media),
            std::make_shared<ModuleCredentialStore>(std::make_shared<HostModule>(QStringLiteral("keyring"))),
            std::make_shared<ModuleTextToSpeechFactory>(media),
            std::make_shared<ModuleSpeechRecognizer>(std::make_shared<HostModule>(QStringLiteral("speech")))};
}

} // namespace lumo::host
