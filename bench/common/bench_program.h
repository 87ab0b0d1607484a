#pragma once

#include "data/session/connection_settings.h"

#include <benchmark/benchmark.h>

#include <exception>
#include <optional>
#include <string>

namespace kalvet::bench {

/// The prepared registers a benchmark program was given; it leaves out the measurements whose
/// register is missing.
struct BenchDatabases {
    std::optional<ConnectionSettings> register100k;
    std::optional<ConnectionSettings> register1m;
    /// The 100k register on one node of a database cluster, when one is named.
    std::optional<ConnectionSettings> cluster100k;
};

/// The registers a program measures on: the 100k and/or the 1M one, or the 100k one alone.
enum class RegistersUsed { both, only100k };

/// Adds the program's benchmarks for the registers that are given.
using RegisterFn = void (*)(const BenchDatabases&);

/// The body of a benchmark program's main(): reads the benchmark arguments, finds the prepared
/// databases, registers the benchmarks, runs them and prints the summary table after their
/// output. Returns main's exit status: 2 with a hint when none of the registers it uses is named,
/// 1 with the message when finding or registering fails.
int runBenchmarkProgram(int& argc, char** argv, const char* program, RegisterFn registerBenchmarks,
                        RegistersUsed used = RegistersUsed::both);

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

/// Registers a benchmark that runs a fixed number of iterations and sets each one's time itself
/// (reported in milliseconds), its body run under runGuarded.
template <typename Body>
void addTimedBenchmark(const std::string& name, int iterations, Body body)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [body](benchmark::State& state) { runGuarded(state, [&] { body(state); }); })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace kalvet::bench
