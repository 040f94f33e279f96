/*
 * Maps a whole file read-only with mmap and exposes it through text(); the object owns the mapping
 * and releases it when destroyed or replaced by a move.
 */
#include "dict/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace lumo::server::dict {

MappedFile::MappedFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw std::runtime_error(path.string() + ": " + std::strerror(errno));
    struct stat st {};
    // errno is saved before close, which may overwrite it, so the message names the original
    // failure.
    if (::fstat(fd, &st) != 0) {
        const int err = errno;
        ::close(fd);
        throw std::runtime_error(path.string() + ": " + std::strerror(err));
    }
    _size = static_cast<std::size_t>(st.st_size);
    // An empty file is not mapped, since mmap rejects length zero; text() then is an empty view
    // over a null pointer.
    if (_size > 0) {
        void* p = ::mmap(nullptr, _size, PROT_READ, MAP_SHARED, fd, 0);
        if (p == MAP_FAILED) {
            const int err = errno;
            ::close(fd);
            throw std::runtime_error(path.string() + ": " + std::strerror(err));
        }
        _data = static_cast<const char*>(p);
    }
    ::close(fd);  // the mapping keeps the file
}

MappedFile::~MappedFile() {
    if (_data) ::munmap(const_cast<char*>(_data), _size);
}

// The source is left null and zero, so its destructor skips munmap and the mapping is released
// exactly once.
MappedFile::MappedFile(MappedFile&& other) noexcept
    : _data(std::exchange(other._data, nullptr)), _size(std::exchange(other._size, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
    if (this != &other) {
        // Releases this object's own mapping before taking over the other's.
        if (_data) ::munmap(const_cast<char*>(_data), _size);
        _data = std::exchange(other._data, nullptr);
        _size = std::exchange(other._size, 0);
    }
    return *this;
}

}  // namespace lumo::server::dict
