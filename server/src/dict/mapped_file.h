#pragma once
// A read-only file mapped into memory: the bundled dictionaries are read in place, never copied.

#include <filesystem>
#include <string_view>

namespace lumo::server::dict {

class MappedFile {
public:
    // Throws std::runtime_error naming the file when it cannot be opened or mapped.
    explicit MappedFile(const std::filesystem::path& path);
    ~MappedFile();
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&& other) noexcept;
    MappedFile(const MappedFile&) = delete;
    MappedFile& operator=(const MappedFile&) = delete;

    std::string_view text() const { return {_data, _size}; }

private:
    const char* _data = nullptr;
    std::size_t _size = 0;
};

}  // namespace lumo::server::dict
