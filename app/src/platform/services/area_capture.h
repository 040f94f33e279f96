#pragma once
// Interactive capture of a screen area into an image file.

#include <QByteArray>
#include <QCoroTask>
#include <QString>

#include <optional>

namespace lumo::platform {

class AreaCapture {
public:
    virtual ~AreaCapture() = default;
    // Lets the user drag a rectangle on the screen, writes it as PNG to
    // `path` and gives its bytes back; nothing when the user cancelled.
    virtual QCoro::Task<std::optional<QByteArray>> captureArea(QString path) = 0;
};

} // namespace lumo::platform
