/*
 * Hands the descriptor to POSIX close() and drops its result.
 */
#include "platform/file_descriptor.h"

#include <unistd.h>

namespace kalvet {

void closeDescriptor(int fd) noexcept
{
    ::close(fd);
}

} // namespace kalvet
