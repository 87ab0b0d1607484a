#include "platform/journal_file.h"

#include <cerrno>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalvet::journal_storage {

namespace {

// Makes the folder (only its owner may enter it) unless it is there.
bool makeFolder(const std::string& path, mode_t mode)
{
    if (::mkdir(path.c_str(), mode) == 0 || errno == EEXIST)
        return true;
    return false;
}

} // namespace

std::string userFolder(std::string& failure)
{
    std::string data;
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg == '/') {
        data = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home == '/') {
        data = std::string(home) + "/.local";
        makeFolder(data, 0700);
        data += "/share";
    } else {
        failure = "система не называет папку данных пользователя (HOME)";
        return {};
    }
    makeFolder(data, 0700);
    const std::string folder = data + "/kalvet";
    if (!makeFolder(folder, 0700)) {
        failure = "папку " + folder + " не удалось создать: " + file_operations::reasonOf(errno);
        return {};
    }
    // Made earlier, or by someone else, with other rights: only the owner's own folder will do.
    struct stat status;
    if (::lstat(folder.c_str(), &status) != 0) {
        failure = "папка " + folder + " недоступна: " + file_operations::reasonOf(errno);
        return {};
    }
    if (!S_ISDIR(status.st_mode)) {
        failure = folder + " — не папка (ссылка или файл)";
        return {};
    }
    if (status.st_uid != ::geteuid()) {
        failure = "папка " + folder + " принадлежит другой учётной записи";
        return {};
    }
    if ((status.st_mode & 077) != 0 && ::chmod(folder.c_str(), 0700) != 0) {
        failure = "права на папку " + folder + " не удалось ограничить владельцем: " + file_operations::reasonOf(errno);
        return {};
    }
    return folder;
}

std::optional<std::string> protect(std::string_view record)
{
    return std::string(record); // the file's mode keeps it to its owner
}

std::optional<std::string> unprotect(std::string_view stored)
{
    return std::string(stored);
}

FileDescriptor openForAppend(const std::string& path)
{
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_APPEND | O_CLOEXEC | O_NOFOLLOW));
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool syncToDisk(int fd)
{
    return ::fdatasync(fd) == 0;
}

void syncFolder(const std::string& folder)
{
    // The name a file was given in the folder is on the disk once the folder is.
    const FileDescriptor fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (fd)
        ::fsync(fd.get());
}

} // namespace kalvet::journal_storage
