// bench_filter: the column value filter of the register window on the 100,000-row register the
// benchmark script prepared (copied once with every full name made distinct), against the raw
// MySQL C API. Every measurement reports its ratio to a baseline taken in the same run; a table
// of the ratios and their targets follows the usual output.
//
//   KALVET_BENCH_CNF=DIR/kalvet.cnf KALVET_BENCH_DB_100K=orvik_bench_100k bench_filter

#include "bench_settings.h"
#include "bench_window.h"
#include "comparison.h"
#include "distinct_register.h"
#include "title_click_bench.h"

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
        if (!register100k) {
            std::fprintf(stderr, "bench_filter: set KALVET_BENCH_CNF and %s (scripts/bench.sh does)\n",
                         database100kVariable);
            return 2;
        }
        registerTitleClickBenchmarks(distinctNameRegister(*register100k));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_filter: %s\n", error.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::fflush(stdout);
    printSummary(stdout);
    return 0;
}
