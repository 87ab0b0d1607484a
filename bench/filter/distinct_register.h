#pragma once

#include "data/session/connection_settings.h"

namespace kalvet::bench {

/// A copy of the benchmark register in which every full name is distinct (the row's key is
/// appended to it), in a database of its own beside the original: "<original>_distinct_fio".
/// Made on first use and kept, so that later runs start at once. Returns its settings.
ConnectionSettings distinctNameRegister(const ConnectionSettings& original);

} // namespace kalvet::bench
