#pragma once
// A credential store that remembers, in a folder of its own, whether it holds each key. A
// start with no stored sign-in then answers at once instead of opening the keyring (loading
// its library and an encrypted D-Bus session cost 20–40 ms, the most of a cold start). The
// marks say only "held" or "not held", never a value. A key without a mark (a first start,
// a session stored by an earlier version, a mark that could not be written) is asked of the
// store itself, so a mark can cost a read but never hide a stored session.

#include "platform/services/credential_store.h"

#include <memory>

namespace lumo::host {

class MarkedCredentialStore : public platform::CredentialStore {
public:
    // `marks` empty: no marks, every read asks the store.
    MarkedCredentialStore(std::shared_ptr<platform::CredentialStore> store, QString marks);

    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString value) override;
    QCoro::Task<> remove(QString key) override;

    // The store it marks for.
    const std::shared_ptr<platform::CredentialStore>& store() const { return _store; }

private:
    enum class Mark { unknown, held, notHeld };
    Mark markOf(const QString& key) const;
    void setMark(const QString& key, Mark mark);
    QString markPath(const QString& key) const;

    std::shared_ptr<platform::CredentialStore> _store;
    QString _marks;
};

// The marks' folder in the application's data folder.
QString defaultCredentialMarks();

} // namespace lumo::host
