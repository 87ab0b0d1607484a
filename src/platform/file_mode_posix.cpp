/*
 * Sorts a POSIX st_mode into a FileKind by its type bits alone; permission bits play no part, so
 * 0100644 gives Regular and 0040755 Folder.
 */
#include "platform/file_mode.h"

#include <sys/stat.h>

namespace kalvet {

FileKind kindOfMode(unsigned mode)
{
    const auto m = static_cast<mode_t>(mode);
    if (S_ISREG(m))
        return FileKind::Regular;
    if (S_ISDIR(m))
        return FileKind::Folder;
    if (S_ISLNK(m))
        return FileKind::Link;
    if (S_ISFIFO(m))
        return FileKind::Pipe;
    if (S_ISCHR(m) || S_ISBLK(m))
        return FileKind::Device;
    if (S_ISSOCK(m))
        return FileKind::Socket;
    return FileKind::Other;
}

} // namespace kalvet
