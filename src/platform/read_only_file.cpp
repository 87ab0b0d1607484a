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

RegularFile openRegularFile(const std::string& utf8Path)
{
    RegularFile opened;
    try {
        opened.file.emplace(utf8Path);
    } catch (const std::system_error& error) {
        // Windows opens no folder as a file.
        if (error.code() != std::errc::is_a_directory)
            throw;
        opened.kind = FileKind::Folder;
        return opened;
    }
    opened.kind = opened.file->kind();
    if (opened.kind != FileKind::Regular)
        opened.file.reset();
    return opened;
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
