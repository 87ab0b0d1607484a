#pragma once

#include <cstddef>
#include <functional>
#include <string>

namespace kalvet::bench {

/// What holding one opened result costs: the growth of the resident set over its first open in
/// a freshly started process, and what it read.
struct OpenMemory {
    std::size_t bytes = 0;
    std::size_t rows = 0;
    std::size_t valueBytes = 0;
};

/// The switch that makes a benchmark program run one memory probe instead of its benchmarks:
/// `program --memory-probe NAME` prints the probe's figures and ends.
inline constexpr const char* kMemoryProbeSwitch = "--memory-probe";

/// Measures one open in the process it runs in, which must be fresh: nothing opened before it.
using MemoryProbe = std::function<OpenMemory()>;

/// Registers a probe under a name unique in the program, as benchmarks are registered, so that
/// the program run again finds it.
void addMemoryProbe(const std::string& name, MemoryProbe probe);

/// Runs the probe `name` in a fresh process of this program and returns its figures, so that no
/// memory this process already holds (blocks a store keeps for its next open, memory the
/// allocator keeps) hides part of the cost. Throws std::runtime_error on failure.
OpenMemory measureInFreshProcess(const std::string& name);

/// In the fresh process: runs the registered probe `name` and prints its figures. Returns main's
/// exit status: 0, or 1 with a message when there is no such probe or it fails.
int runMemoryProbe(const std::string& name);

} // namespace kalvet::bench
