#pragma once
// One picture from the user's picture library (on the desktop: a file chooser
// for images).

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumo::platform {

struct PickedImage {
    QString path;
    QByteArray bytes;
};

class ImagePicker {
public:
    virtual ~ImagePicker() = default;
    // Nothing when the user cancelled; a file that cannot be read is thrown.
    virtual QCoro::Task<std::optional<PickedImage>> pickImage() = 0;
};

} // namespace lumo::platform
