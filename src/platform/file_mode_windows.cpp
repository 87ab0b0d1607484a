/*
 * Masks the mode down to its type bits, so permissions never matter; types without a case give
 * Other.
 */
#include "platform/file_mode.h"

#include <sys/stat.h>

namespace kalvet {

FileKind kindOfMode(unsigned mode)
{
    switch (mode & _S_IFMT) {
    case _S_IFREG: return FileKind::Regular;
    case _S_IFDIR: return FileKind::Folder;
    case _S_IFIFO: return FileKind::Pipe;
    case _S_IFCHR: return FileKind::Device;
    default: return FileKind::Other;
    }
}

} // namespace kalvet
