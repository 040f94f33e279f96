/*
 * Lets the user choose a picture through the registered file chooser and reads the chosen file
 * whole into memory.
 */
#include "platform/services/file_image_picker.h"

#include <QFile>

#include <stdexcept>

namespace lumo::platform {

QCoro::Task<std::optional<PickedImage>> FileImagePicker::pickImage()
{
    // Built before the co_await: g++ 12 cannot keep string literals across it.
    const QString title = QString::fromUtf8("Chọn ảnh");
    const QStringList filters{QString::fromUtf8("Ảnh (*.png *.jpg *.jpeg *.webp *.bmp *.gif)")};
    // A cancelled chooser yields no image rather than an error.
    const auto path = co_await _files->pickFile(title, filters);
    if (!path)
        co_return std::nullopt;
    QFile f(*path);
    // An unreadable file throws with its path and Qt's error text.
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + path->toStdString() + ": " + f.errorString().toStdString());
    co_return PickedImage{*path, f.readAll()};
}

} // namespace lumo::platform
