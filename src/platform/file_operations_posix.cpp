#include "platform/file_operations.h"

#include "platform/file_mode.h"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalvet::file_operations {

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

std::string pathInFolder(const std::string& folder, const std::string& name)
{
    return folder + "/" + name;
}

bool flushToDisk(const std::string& path, Failure& failure)
{
    const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        failure.reason = reasonOf(errno);
        return false;
    }
    const bool flushed = ::fsync(fd.get()) == 0;
    if (!flushed)
        failure.reason = reasonOf(errno);
    return flushed;
}

bool replace(const std::string& from, const std::string& to, Failure& failure)
{
    if (std::rename(from.c_str(), to.c_str()) == 0)
        return true;
    failure.reason = reasonOf(errno);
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
    return kindOfMode(status.st_mode);
}

std::optional<LockFile> LockFile::create(const std::string& path, Failure& failure)
{
    FileDescriptor fd = createExclusive(path);
    if (!fd) {
        failure.reason = reasonOf(errno);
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

} // namespace kalvet::file_operations
