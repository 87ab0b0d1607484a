#include "platform/read_only_file.h"

#include "platform/file_mode.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kalvet {

int ReadOnlyFile::openDescriptor(const std::string& utf8Path)
{
    // O_NONBLOCK: opening a FIFO without a writer would otherwise wait for one.
    return ::open(utf8Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
}

bool ReadOnlyFile::describe(int fd, FileKind& kind, std::uint64_t& size)
{
    struct stat info = {};
    if (::fstat(fd, &info) != 0)
        return false;
    kind = kindOfMode(info.st_mode);
    size = static_cast<std::uint64_t>(info.st_size);
    return true;
}

void ReadOnlyFile::allowWaiting(int fd)
{
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

long long ReadOnlyFile::readDescriptor(int fd, char* buffer, std::size_t capacity)
{
    return ::read(fd, buffer, capacity);
}

} // namespace kalvet
