#pragma once

#include "data/session/connection_settings.h"

#include <optional>

namespace kalvet::bench {

/// Each adds its benchmarks for the registers that are given (100k and 1M rows).
void registerGridOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                                const std::optional<ConnectionSettings>& register1m);
void registerGridSearchBenchmarks(const std::optional<ConnectionSettings>& register100k);
void registerGridScrollBenchmarks(const std::optional<ConnectionSettings>& register1m);
void registerGridEditBenchmarks(const std::optional<ConnectionSettings>& register100k);

} // namespace kalvet::bench
