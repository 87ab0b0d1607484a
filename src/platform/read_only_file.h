#pragma once

#include "base/file_kind.h"
#include "platform/file_descriptor.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace kalvet {

/// A file opened for reading by its UTF-8 path, closed when it goes out of scope. On Windows
/// the path reaches the system as wide characters, so folders with any letters work.
/// Opening never waits: a named pipe or a device opens at once, and the caller can refuse what
/// is not a regular file before reading. A symbolic link is followed: the kind is that of the
/// file it points to. Not inherited by programs this one starts.
class ReadOnlyFile {
public:
    /// Throws std::system_error with the system's error number (ENOENT for a missing file,
    /// EISDIR for a folder where the system opens none).
    explicit ReadOnlyFile(const std::string& utf8Path);
    ReadOnlyFile(ReadOnlyFile&& other) noexcept = default;
    ReadOnlyFile& operator=(ReadOnlyFile&& other) noexcept = default;

    /// Regular, Folder, Pipe, Device, Socket or Other.
    FileKind kind() const { return m_kind; }
    bool isFolder() const { return m_kind == FileKind::Folder; }
    bool isRegularFile() const { return m_kind == FileKind::Regular; }

    /// The size of a regular file when it was opened; 0 for other kinds.
    std::uint64_t size() const { return m_size; }

    /// Reads up to `capacity` bytes; 0 at the end of the file.
    /// Throws std::system_error with the system's error number.
    std::size_t read(char* buffer, std::size_t capacity);

    /// Gives the descriptor up, for a library that reads the file itself; the object holds none
    /// afterwards.
    FileDescriptor releaseDescriptor() { return std::move(m_fd); }

private:
    // The system's part, one implementation per platform.
    /// Opens for reading without waiting, a pipe without a writer included; -1 and errno when
    /// it cannot.
    static int openDescriptor(const std::string& utf8Path);
    /// What the descriptor refers to and, for a regular file, its size; false and errno when the
    /// system cannot tell.
    static bool describe(int fd, FileKind& kind, std::uint64_t& size);
    /// Lets reads of a regular file wait for the disk as usual again.
    static void allowWaiting(int fd);
    /// Reads up to `capacity` bytes; -1 and errno on failure.
    static long long readDescriptor(int fd, char* buffer, std::size_t capacity);

    FileDescriptor m_fd;
    FileKind m_kind = FileKind::Other;
    std::uint64_t m_size = 0;
};

/// A file that is to be read whole: opened only when the path is a regular file (or a link to
/// one).
struct RegularFile {
    std::optional<ReadOnlyFile> file; ///< empty when the path is something else
    FileKind kind = FileKind::Other;  ///< what the path is, a folder included
};

/// Opens a file to be read whole. A folder, pipe, device or socket comes back as its kind, with
/// no file: a pipe would keep the reader waiting and a device such as /dev/zero never ends.
/// Throws std::system_error as ReadOnlyFile does for any other failure (ENOENT for a missing file).
RegularFile openRegularFile(const std::string& utf8Path);

} // namespace kalvet
