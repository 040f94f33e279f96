#pragma once
// The desktop image picker: a file chooser limited to pictures.

#include "platform/services/file_picker.h"
#include "platform/services/image_picker.h"

#include <memory>

namespace lumo::platform {

class FileImagePicker : public ImagePicker {
public:
    explicit FileImagePicker(std::shared_ptr<FilePicker> files) : _files(std::move(files)) {}
    QCoro::Task<std::optional<PickedImage>> pickImage() override;

private:
    std::shared_ptr<FilePicker> _files;
};

} // namespace lumo::platform
