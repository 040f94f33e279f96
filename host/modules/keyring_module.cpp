// The keyring module: the credential store over QtKeychain.
#include "keychain_store.h"
#include "module_services.h"

extern "C" Q_DECL_EXPORT lumo::platform::CredentialStore* lumo_create_credential_store()
{
    return new lumo::host::KeychainStore;
}
