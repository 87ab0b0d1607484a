/*
 * Holds the steps that need no platform calls of their own: putting an errno into words, turning a
 * new descriptor into a stdio stream, and moving a lock. The platform's createExclusive() leaves
 * errno set for createNew() to translate.
 */
#include "platform/file_operations.h"

#include <cerrno>
#include <cstring>

namespace kalvet::file_operations {

std::string reasonOf(int code)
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

File createNew(const std::string& path, Failure& failure)
{
    FileDescriptor fd = createExclusive(path);
    if (!fd) {
        failure.reason = reasonOf(errno);
        return {};
    }
    // Until release() below, fd still owns the descriptor, so a failed fdopen() closes it on
    // return, after errno was read.
    File file(fdopen(fd.get(), "wb"));
    if (!file) {
        failure.reason = reasonOf(errno);
        return {};
    }
    fd.release(); // the stream closes it now
    return file;
}

// The source keeps -1, which its destructor takes as nothing to release.
LockFile::LockFile(LockFile&& other) noexcept
    : m_path(std::move(other.m_path)), m_handle(std::exchange(other.m_handle, -1))
{}

} // namespace kalvet::file_operations
