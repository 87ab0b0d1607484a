#include "platform/read_only_file.h"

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
    // Windows opens no folder as a file and says "access denied": say what it is instead.
    if (fd < 0 && errno == EACCES) {
        const DWORD attributes = ::GetFileAttributesW(wide.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
            errno = EISDIR;
    }
    return fd;
}

long long readDescriptor(int fd, char* buffer, std::size_t capacity)
{
    const auto chunk = static_cast<unsigned>(std::min<std::size_t>(capacity, 1u << 30));
    return ::_read(fd, buffer, chunk);
}

bool fileStatus(int fd, int& mode, std::uint64_t& size)
{
    struct _stat64 info = {};
    if (::_fstat64(fd, &info) != 0)
        return false;
    mode = info.st_mode;
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

FileKind kindOfMode(int mode)
{
    if ((mode & _S_IFMT) == _S_IFREG)
        return FileKind::Regular;
    if ((mode & _S_IFMT) == _S_IFDIR)
        return FileKind::Folder;
    if ((mode & _S_IFMT) == _S_IFIFO)
        return FileKind::Pipe;
    if ((mode & _S_IFMT) == _S_IFCHR)
        return FileKind::Device;
    return FileKind::Other;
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

bool fileStatus(int fd, int& mode, std::uint64_t& size)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return false;
    mode = static_cast<int>(info.st_mode);
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

FileKind kindOfMode(int mode)
{
    if (S_ISREG(mode))
        return FileKind::Regular;
    if (S_ISDIR(mode))
        return FileKind::Folder;
    if (S_ISFIFO(mode))
        return FileKind::Pipe;
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return FileKind::Device;
    if (S_ISSOCK(mode))
        return FileKind::Socket;
    return FileKind::Other;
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
    int mode = 0;
    std::uint64_t size = 0;
    if (!fileStatus(m_fd.get(), mode, size))
        throwSystemError(errno);
    m_kind = kindOfMode(mode);
    if (m_kind == FileKind::Regular)
        m_size = size;
#ifndef _WIN32
    // Reads of a regular file wait for the disk as usual.
    if (m_kind == FileKind::Regular)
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
