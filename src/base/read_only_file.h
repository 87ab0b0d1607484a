#pragma once

#include "base/file_descriptor.h"

#include <cstddef>
#include <string>

namespace kalvet {

/// A file opened for reading by its UTF-8 path, closed when it goes out of scope. On Windows
/// the path reaches the system as wide characters, so folders with any letters work.
/// Opening never waits: a named pipe or a device opens at once, and the caller can refuse what
/// is not a regular file before reading. Not inherited by programs this one starts.
class ReadOnlyFile {
public:
    /// Throws std::system_error with the system's error number (ENOENT for a missing file).
    explicit ReadOnlyFile(const std::string& utf8Path);
    ReadOnlyFile(ReadOnlyFile&& other) noexcept = default;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept = default;

    bool isFolder() const { return m_kind == Kind::Folder; }
    bool isRegularFile() const { return m_kind == Kind::Regular; }

    /// Reads up to `capacity` bytes; 0 at the end of the file.
    /// Throws std::system_error with the system's error number.
    std::size_t read(char* buffer, std::size_t capacity);

private:
    enum class Kind { Regular, Folder, Other };

    FileDescriptor m_fd;
    Kind m_kind = Kind::Other;
};

} // namespace kalvet
