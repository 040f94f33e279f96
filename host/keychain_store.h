#pragma once
// The secure credential store over QtKeychain (Secret Service on Linux).

#include "platform/services/credential_store.h"

namespace lumo::host {

class KeychainStore : public platform::CredentialStore {
public:
    explicit KeychainStore(platform::CredentialStoreOptions options = {});
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    QString service() const { return _service; }

private:
    QString _service;
};

} // namespace lumo::host
