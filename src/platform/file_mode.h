#pragma once

#include "base/file_kind.h"

namespace kalvet {

/// The kind of file the type bits of a status mode (st_mode) name: Regular, Folder, Pipe, Device,
/// Socket, Link or Other.
FileKind kindOfMode(unsigned mode);

} // namespace kalvet
