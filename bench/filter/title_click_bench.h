#pragma once

#include "data/session/connection_settings.h"

#include <benchmark/benchmark.h>

namespace kalvet::bench {

/// Adds the title click and value list benchmarks on a register whose full names are distinct.
void registerTitleClickBenchmarks(const ConnectionSettings& distinctNames);

} // namespace kalvet::bench
