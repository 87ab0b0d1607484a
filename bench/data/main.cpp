// bench_data: the data layer against the raw MySQL C API, on the registers the benchmark script
// prepared. Every measurement runs the program's path and its baseline in alternation and
// reports their ratio; a table of all ratios and their targets follows the usual output.
//
//   KALVET_BENCH_CNF=DIR/kalvet.cnf KALVET_BENCH_DB_100K=orvik_bench_100k
//     KALVET_BENCH_DB_1M=orvik_bench_1m bench_data [--benchmark_filter=Open]

#include "bench_program.h"
#include "data_benchmarks.h"

#include <malloc.h>

namespace {

/// glibc raises its thresholds for handing freed memory back to the kernel after the first large
/// blocks are freed, so a measurement would depend on which ran before it in the process. Fixed
/// at glibc's starting values, every measurement sees the allocator of a freshly started program.
void pinAllocatorThresholds()
{
    constexpr int kStartingThreshold = 128 * 1024;
    mallopt(M_MMAP_THRESHOLD, kStartingThreshold);
    mallopt(M_TRIM_THRESHOLD, kStartingThreshold);
}

} // namespace

int main(int argc, char** argv)
{
    using namespace kalvet::bench;
    pinAllocatorThresholds();
    return runBenchmarkProgram(argc, argv, "bench_data", [](const BenchDatabases& registers) {
        registerOpenBenchmarks(registers.register100k, registers.register1m);
        registerSearchBenchmarks(registers.register100k);
        registerSaveBenchmarks(registers.register100k);
        registerHistoryBenchmarks(registers.register100k, registers.register1m);
        registerClusterBenchmarks(registers.cluster100k, registers.register100k);
    });
}
