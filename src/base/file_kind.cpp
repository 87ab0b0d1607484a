#include "base/file_kind.h"

namespace kalvet {

const char* fileKindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Regular: return "a regular file";
    case FileKind::Link: return "a symbolic link";
    case FileKind::Folder: return "a folder";
    case FileKind::Pipe: return "a named pipe (FIFO)";
    case FileKind::Device: return "a device";
    case FileKind::Socket: return "a socket";
    case FileKind::Missing:
    case FileKind::Other: break;
    }
    return "not a file";
}

} // namespace kalvet
