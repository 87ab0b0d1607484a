#pragma once

#include <utility>

namespace kalvet {

/// Closes a file descriptor (on Windows one of the C run-time's).
void closeDescriptor(int fd) noexcept;

/// A file descriptor (on Windows one of the C run-time's), closed when it goes out of scope.
/// Movable, not copyable; -1 holds nothing.
class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) noexcept : m_fd(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept
    {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor() { reset(); }

    int get() const noexcept { return m_fd; }
    explicit operator bool() const noexcept { return m_fd >= 0; }

    /// Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(m_fd, -1); }

    /// Closes the descriptor held, if any, and holds `fd` instead.
    void reset(int fd = -1) noexcept
    {
        if (m_fd >= 0 && m_fd != fd)
            closeDescriptor(m_fd);
        m_fd = fd;
    }

private:
    int m_fd;
};

} // namespace kalvet
