#pragma once

#include "data/connection_settings.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <optional>

namespace kalvet::bench {

/// Each adds its benchmarks for the databases that are given (the 100k and 1M registers).
void registerOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                            const std::optional<ConnectionSettings>& register1m);
void registerSearchBenchmarks(const std::optional<ConnectionSettings>& register100k);
void registerSaveBenchmarks(const std::optional<ConnectionSettings>& register100k);

/// Runs a benchmark body; an error ends that benchmark with its message instead of the program.
template <typename F>
void runGuarded(benchmark::State& state, F&& body)
{
    try {
        body();
    } catch (const std::exception& error) {
        state.SkipWithError(error.what());
    }
}

} // namespace kalvet::bench
