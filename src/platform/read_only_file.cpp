#include "platform/read_only_file.h"

#include <cerrno>
#include <system_error>

namespace kalvet {

namespace {

[[noreturn]] void throwSystemError(int error)
{
    throw std::system_error(error, std::generic_category());
}

} // namespace

ReadOnlyFile::ReadOnlyFile(const std::string& utf8Path)
{
    do {
        m_fd.reset(openDescriptor(utf8Path));
    } while (!m_fd && errno == EINTR);
    if (!m_fd)
        throwSystemError(errno);
    std::uint64_t size = 0;
    if (!describe(m_fd.get(), m_kind, size))
        throwSystemError(errno);
    if (m_kind == FileKind::Regular) {
        m_size = size;
        allowWaiting(m_fd.get());
    }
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
