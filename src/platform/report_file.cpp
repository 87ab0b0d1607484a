#include "platform/report_file.h"

#include "base/utf8_path.h"
#include "platform/file_descriptor.h"

#include <cerrno>
#include <cstring>
#include <optional>
#include <utility>

#ifdef _WIN32
#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kalvet::report_file {

namespace {

/// The reason of a C library failure, from errno.
std::string errnoReason(int code)
{
    switch (code) {
    case ENOENT: return "файл или папка не найдены";
    case EACCES:
    case EPERM: return "нет прав доступа к файлу или папке";
    case EROFS: return "диск доступен только для чтения";
    case ENOSPC:
#ifdef EDQUOT
    case EDQUOT:
#endif
        return "на диске нет места";
    case EBUSY:
#ifdef ETXTBSY
    case ETXTBSY:
#endif
        return "файл занят другой программой";
    case EEXIST: return "файл с таким именем уже есть";
    case EISDIR:
    case ENOTEMPTY: return "на месте файла стоит папка";
    case ENAMETOOLONG: return "слишком длинное имя файла";
    default: return "системная ошибка " + std::to_string(code) + " (" + std::strerror(code) + ")";
    }
}

#ifdef _WIN32

/// Creates the file for writing, failing when it exists (errno says why); child programs do not
/// inherit it.
FileDescriptor createExclusive(const std::string& path)
{
    return FileDescriptor(_wopen(pathFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                 _S_IREAD | _S_IWRITE));
}

DWORD attributesOf(const std::string& path)
{
    return GetFileAttributesW(pathFromUtf8(path).c_str());
}

/// The reason of a Windows API failure, from GetLastError(); `target` is the file being replaced.
std::string windowsReason(DWORD code, const std::string& target)
{
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "файл открыт в другой программе (например, в Excel); закройте его и повторите экспорт";
    case ERROR_ACCESS_DENIED: {
        const DWORD attributes = attributesOf(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return "файл доступен только для чтения";
        return "нет доступа к файлу: он открыт в другой программе или нет прав на запись";
    }
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "файл или папка не найдены";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "на диске нет места";
    case ERROR_WRITE_PROTECT: return "диск защищен от записи";
    default: return "системная ошибка " + std::to_string(code);
    }
}

#else

FileDescriptor createExclusive(const std::string& path)
{
    // Owner only, whatever the umask: open() applies the umask, fchmod() does not.
    FileDescriptor fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (fd && ::fchmod(fd.get(), 0600) != 0) {
        const int error = errno;
        fd.reset();
        ::unlink(path.c_str());
        errno = error;
    }
    return fd;
}

#endif

} // namespace

File createNew(const std::string& path, Failure& failure)
{
    FileDescriptor fd = createExclusive(path);
    if (!fd) {
        failure.reason = errnoReason(errno);
        return {};
    }
    File file(fdopen(fd.get(), "wb"));
    if (!file) {
        failure.reason = errnoReason(errno);
        return {};
    }
    fd.release(); // the stream closes it now
    return file;
}

#ifdef _WIN32

bool flushToDisk(const std::string& path, Failure& failure)
{
    const HANDLE file = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.reason = windowsReason(GetLastError(), path);
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    if (!flushed)
        failure.reason = windowsReason(GetLastError(), path);
    CloseHandle(file);
    return flushed;
}

bool replace(const std::string& from, const std::string& to, Failure& failure)
{
    if (MoveFileExW(pathFromUtf8(from).c_str(), pathFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    failure.reason = windowsReason(GetLastError(), to);
    return false;
}

bool remove(const std::string& path)
{
    return DeleteFileW(pathFromUtf8(path).c_str()) != 0;
}

FileKind kindOf(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::Missing;
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::Folder;
    return FileKind::Regular;
}

std::optional<LockFile> LockFile::create(const std::string& path, Failure& failure)
{
    // No sharing: any other open of the file fails while this program holds it, and Windows
    // deletes it when the handle is closed, also when the program is killed.
    const HANDLE file = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.reason = windowsReason(GetLastError(), path);
        return std::nullopt;
    }
    return LockFile(path, reinterpret_cast<std::intptr_t>(file));
}

LockFile::~LockFile()
{
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool isLockHeld(const std::string& path)
{
    const HANDLE file
        = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool isReadOnly(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
        && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

#else

bool flushToDisk(const std::string& path, Failure& failure)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        failure.reason = errnoReason(errno);
        return false;
    }
    const bool flushed = ::fsync(fd.get()) == 0;
    if (!flushed)
        failure.reason = errnoReason(errno);
    return flushed;
}

bool replace(const std::string& from, const std::string& to, Failure& failure)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    failure.reason = errnoReason(errno);
    return false;
}

bool remove(const std::string& path)
{
    return ::unlink(path.c_str()) == 0;
}

FileKind kindOf(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0)
        return FileKind::Missing;
    const mode_t mode = status.st_mode;
    if (S_ISLNK(mode))
        return FileKind::Link;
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

std::optional<LockFile> LockFile::create(const std::string& path, Failure& failure)
{
    FileDescriptor fd = createExclusive(path);
    if (!fd) {
        failure.reason = errnoReason(errno);
        return std::nullopt;
    }
    // The lock goes with the descriptor, so a killed program releases it. A file system that
    // takes no lock makes the file look held to others: they leave it alone.
    static_cast<void>(::flock(fd.get(), LOCK_EX | LOCK_NB));
    return LockFile(path, fd.release());
}

LockFile::~LockFile()
{
    if (m_handle == -1)
        return;
    // Removed while still held, so that no other program takes it for left over meanwhile.
    ::unlink(m_path.c_str());
    ::close(static_cast<int>(m_handle));
}

bool isLockHeld(const std::string& path)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (!fd)
        return errno != ENOENT;
    return ::flock(fd.get(), LOCK_EX | LOCK_NB) != 0;
}

bool isReadOnly(const std::string& path)
{
    struct stat status;
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return false;
    // No write permission for anyone is the mark even for root, whom access() lets write anything.
    return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0 || ::access(path.c_str(), W_OK) != 0;
}

#endif

LockFile::LockFile(LockFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, -1))
{}

} // namespace kalvet::report_file
