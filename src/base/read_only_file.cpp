#include "base/read_only_file.h"

#include "base/utf8_path.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <sys/stat.h>

#ifdef _WIN32
#include <windows.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace kalvet {

namespace {

[[noreturn]] void throwSystemError(int error)
{
    throw std::system_error(error, std::generic_category());
}

#ifdef _WIN32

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

int openDescriptor(const std::string& path)
{
    const std::wstring wide = pathFromUtf8(path).wstring();
    const int fd = ::_wopen(wide.c_str(), _O_RDONLY | _O_BINARY | _O_NOINHERIT);
    if (fd < 0 && errno == ENOENT && _doserrno == ERROR_PATH_NOT_FOUND && fileInPlaceOfFolder(wide))
        errno = ENOTDIR;
    return fd;
}

long long readDescriptor(int fd, char* buffer, std::size_t capacity)
{
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 30));
    return ::_read(fd, buffer, chunk);
}

int fileMode(int fd, bool& ok)
{
    struct _stat64 info = {};
    ok = ::_fstat64(fd, &info) == 0;
    return info.st_mode;
}

#else

int openDescriptor(const std::string& path)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    return ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

long long readDescriptor(int fd, char* buffer, std::size_t capacity)
{
    return ::read(fd, buffer, capacity);
}

int fileMode(int fd, bool& ok)
{
    struct stat info = {};
    ok = ::fstat(fd, &info) == 0;
    return static_cast<int>(info.st_mode);
}

#endif

} // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& utf8Path)
{
    do {
        m_fd.reset(openDescriptor(utf8Path));
    } while (!m_fd && errno == EINTR);
    if (!m_fd)
        throwSystemError(errno);
    bool ok = false;
    const int mode = fileMode(m_fd.get(), ok);
    if (!ok)
        throwSystemError(errno);
    m_kind = S_ISREG(mode) ? Kind::Regular : S_ISDIR(mode) ? Kind::Folder : Kind::Other;
#ifndef _WIN32
    // Reads of a regular file wait for the disk as usual.
    if (m_kind == Kind::Regular)
        ::fcntl(m_fd.get(), F_SETFL, ::fcntl(m_fd.get(), F_GETFL) & ~O_NONBLOCK);
#endif
}

std::size_t ReadOnlyFile::read(char* buffer, std::size_t capacity)
{
    for (;;) {
        const long long count = readDescriptor(m_fd.get(), buffer, capacity);
        if (count >= 0)
            return static_cast<std::size_t>(count);
        if (errno != EINTR)
            throwSystemError(errno);
    }
}

} // namespace kalvet
