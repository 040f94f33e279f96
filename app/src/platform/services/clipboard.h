#pragma once
// The system clipboard as plain text.

#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumo::platform {

class Clipboard {
public:
    virtual ~Clipboard() = default;
    // Nothing when the clipboard holds no text.
    virtual QCoro::Task<std::optional<QString>> text() = 0;
    virtual QCoro::Task<> setText(QString text) = 0;
};

} // namespace lumo::platform
