/*
 * Closes through the C run-time, because the number is not a HANDLE.
 */
#include "platform/file_descriptor.h"

#include <io.h>

namespace kalvet {

void closeDescriptor(int fd) noexcept
{
    ::_close(fd);
}

} // namespace kalvet
