#pragma once
// The platform's file chooser.

#include <QCoroTask>
#include <QString>
#include <QStringList>

#include <optional>

namespace lumo::platform {

class FilePicker {
public:
    virtual ~FilePicker() = default;
    // The chosen file's path, or nothing when the user cancelled. `filters`
    // are name filters such as "Ảnh (*.png *.jpg)".
    virtual QCoro::Task<std::optional<QString>> pickFile(QString title, QStringList filters) = 0;
};

} // namespace lumo::platform
