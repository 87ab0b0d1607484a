// bench_filter: the column value filter of the register window on the 100,000-row register the
// benchmark script prepared (copied once with every full name made distinct), against the raw
// MySQL C API. Every measurement reports its ratio to a baseline taken in the same run; a table
// of the ratios and their targets follows the usual output.
//
//   KALVET_BENCH_CNF=DIR/kalvet.cnf KALVET_BENCH_DB_100K=orvik_bench_100k bench_filter

#include "bench_program.h"
#include "bench_window.h"
#include "distinct_register.h"
#include "title_click_bench.h"

#include <QApplication>

int main(int argc, char** argv)
{
    using namespace kalvet::bench;
    useOffscreenPlatform();
    QApplication app(argc, argv);
    return runBenchmarkProgram(
        argc, argv, "bench_filter",
        [](const BenchDatabases& registers) {
            registerTitleClickBenchmarks(distinctNameRegister(*registers.register100k));
        },
        RegistersUsed::only100k);
}
