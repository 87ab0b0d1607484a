// "Открыть" on the register window until the grid can show the rows, against the raw C API
// running the same select and reading every value (mysql_real_query + mysql_store_result + every
// row walked), in alternation in one run: the time ratio, and the resident memory per row that the
// opened window holds against the size of the values themselves. The memory of each side is what
// one open costs: the resident growth over the first open in a freshly started process of this
// program, one per register size and side.

#include "bench_program.h"
#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"
#include "memory_probe.h"
#include "open_comparison.h"
#include "paired_timing.h"
#include "raw_client.h"
#include "resident_memory.h"

#include "data/dataset/record_selection.h"

#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

constexpr double kTimeTarget = 1.5;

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

/// The memory probe of the program's side: "Открыть" once in a new window.
OpenMemory windowOpenMemory(const ConnectionSettings& settings)
{
    BenchWindow window(settings);
    TForm1& form = window.form();
    ResidentGrowth growth;
    openRegister(window);
    const std::size_t bytes = growth.bytes();
    const std::size_t rows = form.SQLQuery1.recordCount();
    if (form.DBGrid1->model()->rowCount() != static_cast<int>(rows))
        throw std::runtime_error("the grid does not show the rows the query holds");
    return {bytes, rows, heldValueBytes(form.SQLQuery1)};
}

void compareOpen(benchmark::State& state, const std::string& name, const ConnectionSettings& settings,
                 const std::string& label)
{
    // Memory first, each side in a fresh process of its own.
    const OpenMemory ours = measureInFreshProcess(name + ":ours");
    const OpenMemory baseline = measureInFreshProcess(name + ":raw");

    BenchWindow window(settings);
    RawConnection raw(settings);
    const std::string sql = branchSelectionStatement(BranchTicks{});

    // Both paths once before measuring: server caches, client buffers, the transaction.
    openRegister(window);
    closeRegister(window);
    readStoredResult(raw, sql);

    // Both free their rows inside the measurement: the window closes, the result is freed.
    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            openRegister(window);
            closeRegister(window);
        },
        [&] { readStoredResult(raw, sql); });

    const MemoryPerRow perRow = setOpenCounters(state, times, ours, baseline);
    const std::string memory = label + ": window memory (" + kOpenMemoryMeasure + ")";
    addTimeSummary(label + ": time", times, kTimeTarget);
    addSummary({memory + " vs values", perRow.ours, perRow.values, "B/row", perRow.ours / perRow.values, 0});
    addSummary({memory + " vs MYSQL_RES", perRow.ours, perRow.baseline, "B/row", perRow.ours / perRow.baseline, 0});
}

void add(const std::string& name, const ConnectionSettings& settings, const std::string& label, int iterations)
{
    addTimedBenchmark(name, iterations,
                      [name, settings, label](benchmark::State& state) { compareOpen(state, name, settings, label); });
    addMemoryProbe(name + ":ours", [settings] { return windowOpenMemory(settings); });
    addMemoryProbe(name + ":raw",
                   [settings] { return storedResultOpenMemory(settings, branchSelectionStatement(BranchTicks{})); });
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
