#include "platform/read_only_file.h"

#include "base/utf8_path.h"
#include "platform/file_mode.h"

#include <algorithm>
#include <cerrno>

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kalvet {

namespace {

/// True when the nearest existing folder on the way to `path` is a file: POSIX's ENOTDIR,
/// which Windows' C library reports as a missing file.
bool fileInPlaceOfFolder(std::wstring path)
{
    for (;;) {
        const std::size_t slash = path.find_last_of(L"\\/");
        if (slash == std::wstring::npos || slash == 0)
            return false;
        path.resize(slash);
        const DWORD attributes = ::GetFileAttributesW(path.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES)
            return (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    }
}

} // namespace

int ReadOnlyFile::openDescriptor(const std::string& utf8Path)
{
    // The path reaches the system as wide characters, so folders with any letters work. Opening
    // a named pipe or a device does not wait on Windows.
    const std::wstring wide = pathFromUtf8(utf8Path).wstring();
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0 && errno == ENOENT && _doserrno == ERROR_PATH_NOT_FOUND && fileInPlaceOfFolder(wide))
        errno = ENOTDIR;
    // Windows opens no folder as a file and says "access denied": say what it is instead.
    if (fd < 0 && errno == EACCES) {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            errno = EISDIR;
    }
    return fd;
}

bool ReadOnlyFile::describe(int fd, FileKind& kind, std::uint64_t& size)
{
    struct _stat64 info = {};
    if (::_fstat64(fd, &info) != 0)
        return false;
    kind = kindOfMode(info.st_mode);
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void ReadOnlyFile::allowWaiting(int)
{
    // Opened waiting already.
}

long long ReadOnlyFile::readDescriptor(int fd, char* buffer, std::size_t capacity)
{
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 30));
    return ::_read(fd, buffer, chunk);
}

} // namespace kalvet
