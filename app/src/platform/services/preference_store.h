#pragma once
// The key-value preference store. The application only reads it to move a
// legacy session token out of it.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumo::platform {

class PreferenceStore {
public:
    virtual ~PreferenceStore() = default;
    virtual QCoro::Task<std::optional<QString>> getString(QString key) = 0;
    virtual QCoro::Task<> remove(QString key) = 0;
};

} // namespace lumo::platform
