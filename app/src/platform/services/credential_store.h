#pragma once
// The operating system's secure credential store (Secret Service, Keychain).

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumo::platform {

struct CredentialStoreOptions {
    // The store's default service name is used when empty.
    QString service;
    bool readableOnlyWhenUnlocked = true;
    bool synchronizable = false;
    bool useDataProtectionKeychain = true;
};

class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // Nothing when the key has no value. Store failures are thrown.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString value) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace lumo::platform
