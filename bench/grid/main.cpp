// bench_grid: the register window's grid on the registers the benchmark script prepared, against
// the raw MySQL C API: opening with "Открыть", a search keystroke, scrolling a million rows; and a
// cell's edit with the journal of unsaved work against the same without it. Every
// measurement reports its ratio to a baseline taken in the same run; a table of the ratios and
// their targets follows the usual output.
//
//   KALVET_BENCH_CNF=DIR/kalvet.cnf KALVET_BENCH_DB_100K=orvik_bench_100k
//     KALVET_BENCH_DB_1M=orvik_bench_1m bench_grid [--benchmark_filter=Open]

#include "bench_program.h"
#include "bench_window.h"
#include "grid_benchmarks.h"

#include <QApplication>

int main(int argc, char** argv)
{
    using namespace kalvet::bench;
    useOffscreenPlatform();
    QApplication app(argc, argv);
    return runBenchmarkProgram(argc, argv, "bench_grid", [](const BenchDatabases& registers) {
        registerGridOpenBenchmarks(registers.register100k, registers.register1m);
        registerGridSearchBenchmarks(registers.register100k);
        registerGridScrollBenchmarks(registers.register1m);
        registerGridEditBenchmarks(registers.register100k);
    });
}
