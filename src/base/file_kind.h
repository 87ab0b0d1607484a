#pragma once

namespace kalvet {

/// What stands at a path. Only a regular file is something the program reads or replaces: a
/// named pipe (FIFO) without a writer would keep it waiting, and a device such as /dev/zero never
/// ends.
enum class FileKind { Missing, Regular, Link, Folder, Pipe, Device, Socket, Other };

/// What a kind is, in English words fit for a message: "a folder", "a named pipe (FIFO)",
/// "a device", "a socket", "a symbolic link", "a regular file", "not a file".
const char* fileKindText(FileKind kind);

} // namespace kalvet
