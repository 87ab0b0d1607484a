#pragma once

#include "data/connection_settings.h"

#include <optional>

namespace kalvet::bench {

/// Each adds its benchmarks for the databases that are given (the 100k and 1M registers).
void registerOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                            const std::optional<ConnectionSettings>& register1m);
void registerSearchBenchmarks(const std::optional<ConnectionSettings>& register100k);
void registerSaveBenchmarks(const std::optional<ConnectionSettings>& register100k);

} // namespace kalvet::bench
