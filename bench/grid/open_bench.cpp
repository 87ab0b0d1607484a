// "Открыть" on the register window until the grid can show the rows, against the raw C API
// running the same select and reading every value (mysql_real_query + mysql_store_result + every
// row walked), in alternation in one run: the time ratio, and the resident memory per row that the
// opened window holds against the size of the values themselves.

#include "bench_program.h"
#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"
#include "open_comparison.h"
#include "paired_timing.h"
#include "raw_client.h"
#include "resident_memory.h"

#include "data/record_selection.h"

#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

constexpr double timeTarget = 1.5;

/// "Открыть" with every branch ticked, until the grid has painted its visible rows.
void openRegister(BenchWindow& window)
{
    window.form().Button1Click();
    window.showGrid();
}

/// Closes the register again, as the next selection would, and lets the grid follow.
void closeRegister(BenchWindow& window)
{
    window.form().SQLQuery1.close();
    window.showGrid();
}

void compareOpen(benchmark::State& state, const ConnectionSettings& settings, const std::string& label)
{
    BenchWindow window(settings);
    TForm1& form = window.form();
    RawConnection raw(settings);
    const std::string sql = branchSelectionStatement(BranchTicks{});

    // Both paths once before measuring: server caches, client buffers, the transaction.
    openRegister(window);
    closeRegister(window);
    readStoredResult(raw, sql);

    // Memory: how much the resident set grows while the window holds the opened register.
    std::size_t rows = 0, oursBytes = 0;
    {
        ResidentGrowth growth;
        openRegister(window);
        oursBytes = growth.bytes();
        rows = form.SQLQuery1.recordCount();
        if (form.DBGrid1->model()->rowCount() != static_cast<int>(rows))
            throw std::runtime_error("the grid does not show the rows the query holds");
        closeRegister(window);
    }
    const StoredResultMemory baseline = storedResultMemory(raw, sql);
    if (baseline.walk.rows != rows)
        throw std::runtime_error("the window and the baseline read different numbers of rows");
    if (rows == 0)
        throw std::runtime_error("the register is empty: load the benchmark database first");

    // Both free their rows inside the measurement: the window closes, the result is freed.
    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            openRegister(window);
            closeRegister(window);
        },
        [&] { readStoredResult(raw, sql); });

    const MemoryPerRow perRow = setOpenCounters(state, times, rows, oursBytes, baseline);
    addTimeSummary(label + ": time", times, timeTarget);
    addSummary({label + ": window memory vs values", perRow.ours, perRow.values, "B/row", perRow.ours / perRow.values,
                0});
    addSummary({label + ": window memory vs MYSQL_RES", perRow.ours, perRow.baseline, "B/row",
                perRow.ours / perRow.baseline, 0});
}

void add(const std::string& name, const ConnectionSettings& settings, const std::string& label, int iterations)
{
    addTimedBenchmark(name, iterations,
                      [settings, label](benchmark::State& state) { compareOpen(state, settings, label); });
}

} // namespace

void registerGridOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                                const std::optional<ConnectionSettings>& register1m)
{
    if (register100k)
        add("GridOpen/BranchSelection/100k", *register100k, "Открыть, grid shown, 100k", 10);
    if (register1m)
        add("GridOpen/BranchSelection/1M", *register1m, "Открыть, grid shown, 1M", 3);
}

} // namespace kalvet::bench
