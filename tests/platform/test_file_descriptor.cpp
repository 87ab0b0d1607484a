#include "platform/file_descriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace {

using kalvet::FileDescriptor;

/// A descriptor open for nothing in particular: a pipe's read end on POSIX, the NUL device
/// on Windows.
int openSomething()
{
#ifdef _WIN32
    return ::_open("NUL", _O_RDONLY);
#else
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
#endif
}

bool isOpen(int fd)
{
#ifdef _WIN32
    return ::_lseek(fd, 0, SEEK_CUR) != -1;
#else
    return ::fcntl(fd, F_GETFD) != -1;
#endif
}

TEST(FileDescriptor, ClosesWhatItHoldsExactlyOnce)
{
    // Each step and whether the first descriptor is still open after it.
    const int first = openSomething();
    ASSERT_GE(first, 0);
    {
        FileDescriptor held(first);
        EXPECT_TRUE(held);
        EXPECT_EQ(held.get(), first);

        FileDescriptor moved(std::move(held)); // the new owner holds it, the old one nothing
        EXPECT_FALSE(held);
        EXPECT_EQ(moved.get(), first);
        EXPECT_TRUE(isOpen(first));

        held.reset(); // holds nothing: closes nothing
        EXPECT_TRUE(isOpen(first));

        moved.reset(first); // the same descriptor again: kept open
        EXPECT_TRUE(isOpen(first));
    }
    EXPECT_FALSE(isOpen(first)); // closed when its owner went out of scope
}

TEST(FileDescriptor, ReplacingOrAssigningClosesTheOldOne)
{
    const int a = openSomething();
    const int b = openSomething();
    ASSERT_GE(a, 0);
    ASSERT_GE(b, 0);
    FileDescriptor held(a);
    held.reset(b);
    EXPECT_FALSE(isOpen(a));
    EXPECT_TRUE(isOpen(b));

    const int c = openSomething();
    ASSERT_GE(c, 0);
    held = FileDescriptor(c);
    EXPECT_FALSE(isOpen(b));
    EXPECT_TRUE(isOpen(c));

    held = std::move(held); // onto itself: still held
    EXPECT_TRUE(isOpen(c));

    const int released = held.release();
    EXPECT_EQ(released, c);
    EXPECT_FALSE(held);
    held.reset();
    EXPECT_TRUE(isOpen(c)); // released: no longer its to close
#ifdef _WIN32
    ::_close(c);
#else
    ::close(c);
#endif
}

} // namespace
