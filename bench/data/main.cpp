// bench_data: the data layer against the raw MySQL C API, on the registers the benchmark script
// prepared. Every measurement runs the program's path and its baseline in alternation and
// reports their ratio; a table of all ratios and their targets follows the usual output.
//
//   KALVET_BENCH_CNF=DIR/kalvet.cnf KALVET_BENCH_DB_100K=orvik_bench_100k
//     KALVET_BENCH_DB_1M=orvik_bench_1m bench_data [--benchmark_filter=Open]

#include "bench_settings.h"
#include "comparison.h"
#include "data_benchmarks.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdio>
#include <exception>

namespace {

/// glibc raises its thresholds for handing freed memory back to the kernel after the first large
/// blocks are freed, so a measurement would depend on which ran before it in the process. Fixed
/// at glibc's starting values, every measurement sees the allocator of a freshly started program.
void pinAllocatorThresholds()
{
    constexpr int startingThreshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, startingThreshold);
    mallopt(M_TRIM_THRESHOLD, startingThreshold);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kalvet::bench;
    pinAllocatorThresholds();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        const auto register100k = benchDatabase(database100kVariable);
        const auto register1m = benchDatabase(database1mVariable);
        if (!register100k && !register1m) {
            std::fprintf(stderr, "bench_data: set KALVET_BENCH_CNF and %s and/or %s (scripts/bench.sh does)\n",
                         database100kVariable, database1mVariable);
            return 2;
        }
        registerOpenBenchmarks(register100k, register1m);
        registerSearchBenchmarks(register100k);
        registerSaveBenchmarks(register100k);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_data: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printSummary(stdout);
    return 0;
}
