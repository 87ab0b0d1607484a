#pragma once

#include "base/file_kind.h"
#include "platform/file_descriptor.h"

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace kalvet::file_operations {

/// File operations for files that must be complete or not there at all and that hold personal data:
/// path joins, files only their owner may read created anew, lock files that tell other copies of
/// the program a file is in use, flushing to disk and replacement in one step. On UTF-8 path names
/// on every platform (Windows is reached through its wide-character calls, so folders with
/// Cyrillic letters work there too).

/// Why a file operation failed, in words for the operator (Russian), e.g. "файл доступен
/// только для чтения" or "файл открыт в другой программе".
struct Failure {
    std::string reason;
};

struct FileCloser {
    void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

/// Why a C library call failed, in words for the operator, from its errno.
std::string reasonOf(int errorNumber);

/// `name` in `folder`, joined by the system's separator (a backslash on Windows).
std::string pathInFolder(const std::string& folder, const std::string& name);

/// Creates a file that does not exist yet for writing, not inherited by programs this one
/// starts, with the permissions createNew() gives; empty with errno saying why when it cannot.
FileDescriptor createExclusive(const std::string& path);

/// Creates a file that does not exist yet and opens it for writing in binary mode. On POSIX
/// systems only its owner may read and write it (0600, whatever the umask): the report holds
/// personal data. On Windows it takes the folder's inherited permissions. Empty when the name is
/// taken or the file cannot be created.
File createNew(const std::string& path, Failure& failure);

/// A lock file that tells other copies of the program that this one is still using the files
/// that go with it: held from its creation until the object is destroyed, which also removes the
/// file. A program that is killed releases it with its other files (on Windows the file goes
/// with it).
class LockFile {
public:
    /// Creates the file, which must not exist yet, and holds it; nullopt when it cannot.
    static std::optional<LockFile> create(const std::string& path, Failure& failure);
    LockFile(LockFile&& other) noexcept;
    LockFile& operator=(LockFile&&) = delete;
    LockFile(const LockFile&) = delete;
    LockFile& operator=(const LockFile&) = delete;
    ~LockFile();

private:
    LockFile(std::string path, std::intptr_t handle) : m_path(std::move(path)), m_handle(handle) {}

    std::string m_path;
    std::intptr_t m_handle; ///< a descriptor on POSIX, a HANDLE on Windows; -1 when moved from
};

/// True when a lock file at `path` is held by a running program (this one included). A file
/// that cannot be examined counts as held, so that nothing in use is ever taken for left over.
bool isLockHeld(const std::string& path);

/// Writes what the system still holds of the file's content to the disk, so that a crash right
/// after it has replaced another file leaves the complete content, not an empty file.
bool flushToDisk(const std::string& path, Failure& failure);

/// Puts `from` in the place of `to` in one step: a file at `to` is replaced (a symbolic link
/// itself, never the file it points to), or is left as it was when the replacement fails.
bool replace(const std::string& from, const std::string& to, Failure& failure);

/// Removes a file; false when there was none or it could not be removed.
bool remove(const std::string& path);

/// What stands at `path`, without following a symbolic link.
FileKind kindOf(const std::string& path);

/// True when a file exists at `path` and is marked read-only: nobody may write it (the
/// read-only attribute on Windows), or this user may not.
bool isReadOnly(const std::string& path);

} // namespace kalvet::file_operations
