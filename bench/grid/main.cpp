// bench_grid: the register window's grid on the registers the benchmark script prepared, against
// the raw MySQL C API: opening with "Открыть", a search keystroke, scrolling a million rows. Every
// measurement reports its ratio to a baseline taken in the same run; a table of the ratios and
// their targets follows the usual output.
//
//   KALVET_BENCH_CNF=DIR/kalvet.cnf KALVET_BENCH_DB_100K=orvik_bench_100k
//     KALVET_BENCH_DB_1M=orvik_bench_1m bench_grid [--benchmark_filter=Open]

#include "bench_settings.h"
#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <exception>

int main(int argc, char** argv)
{
    using namespace kalvet::bench;
    useOffscreenPlatform();
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    try {
        const auto register100k = benchDatabase(database100kVariable);
        const auto register1m = benchDatabase(database1mVariable);
        if (!register100k && !register1m) {
            std::fprintf(stderr, "bench_grid: set KALVET_BENCH_CNF and %s and/or %s (scripts/bench.sh does)\n",
                         database100kVariable, database1mVariable);
            return 2;
        }
        registerGridOpenBenchmarks(register100k, register1m);
        registerGridSearchBenchmarks(register100k);
        registerGridScrollBenchmarks(register1m);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_grid: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printSummary(stdout);
    return 0;
}
