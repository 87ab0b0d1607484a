#pragma once

#include "data/connection_settings.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <optional>

namespace kalvet::bench {

/// Each adds its benchmarks for the registers that are given (100k and 1M rows).
void registerGridOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                                const std::optional<ConnectionSettings>& register1m);
void registerGridSearchBenchmarks(const std::optional<ConnectionSettings>& register100k);
void registerGridScrollBenchmarks(const std::optional<ConnectionSettings>& register1m);

/// Runs a benchmark body; an error ends that benchmark with its message instead of the program.
template <typename F>
void guarded(benchmark::State& state, F&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

} // namespace kalvet::bench
