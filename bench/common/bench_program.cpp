#include "bench_program.h"

#include "bench_settings.h"
#include "comparison.h"
#include "memory_probe.h"

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace kalvet::bench {

int runBenchmarkProgram(int& argc, char** argv, const char* program, RegisterFn registerBenchmarks, RegistersUsed used)
{
    // Run again for one memory probe: the benchmarks are registered (with their probes), not run.
    std::optional<std::string> probe;
    if (argc == 3 && std::string_view(argv[1]) == kMemoryProbeSwitch) {
        probe = argv[2];
        argc = 1;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        BenchDatabases databases;
        databases.register100k = benchDatabase(kDatabase100kVariable);
        if (used == RegistersUsed::both) {
            databases.register1m = benchDatabase(kDatabase1mVariable);
            databases.cluster100k = clusterDatabase();
        }
        if (!databases.register100k && !databases.register1m) {
            if (used == RegistersUsed::both)
                std::fprintf(stderr, "%s: set KALVET_BENCH_CNF and %s and/or %s (scripts/bench.sh does)\n", program,
                             kDatabase100kVariable, kDatabase1mVariable);
            else
                std::fprintf(stderr, "%s: set KALVET_BENCH_CNF and %s (scripts/bench.sh does)\n", program,
                             kDatabase100kVariable);
            return 2;
        }
        registerBenchmarks(databases);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
    if (probe)
        return runMemoryProbe(*probe);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printSummary(stdout);
    return 0;
}

} // namespace kalvet::bench
