#include "bench_program.h"

#include "bench_settings.h"
#include "comparison.h"

#include <cstdio>

namespace kalvet::bench {

int runBenchmarkProgram(int& argc, char** argv, const char* program, RegisterFn registerBenchmarks,
                        RegistersUsed used)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        BenchDatabases databases;
        databases.register100k = benchDatabase(database100kVariable);
        if (used == RegistersUsed::both)
            databases.register1m = benchDatabase(database1mVariable);
        if (!databases.register100k && !databases.register1m) {
            if (used == RegistersUsed::both)
                std::fprintf(stderr, "%s: set KALVET_BENCH_CNF and %s and/or %s (scripts/bench.sh does)\n", program,
                             database100kVariable, database1mVariable);
            else
                std::fprintf(stderr, "%s: set KALVET_BENCH_CNF and %s (scripts/bench.sh does)\n", program,
                             database100kVariable);
            return 2;
        }
        registerBenchmarks(databases);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s: %s\n", program, error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printSummary(stdout);
    return 0;
}

} // namespace kalvet::bench
