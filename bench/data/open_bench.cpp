// Opening the register in the program's grid query against the raw C API reading the same select
// (mysql_real_query + mysql_store_result + every value walked), in alternation in one run: the
// time ratio, and the resident memory per row held against the size of the values themselves.
// The memory of each side is what one open costs: the resident growth over the first open in a
// freshly started process of this program, one per register size and side.

#include "bench_program.h"
#include "comparison.h"
#include "data_benchmarks.h"
#include "memory_probe.h"
#include "open_comparison.h"
#include "paired_timing.h"
#include "raw_client.h"
#include "resident_memory.h"

#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"
#include "data/register_session.h"

#include <functional>
#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

/// One way of opening the grid query, and the select the baseline reads for it.
struct OpenCase {
    std::string label;
    std::string sql;
    std::function<void(Query&)> open;
    double timeTarget;
};

constexpr double kMemoryTarget = 2.0;

/// The memory probe of the program's side: one open of a new grid query.
OpenMemory queryOpenMemory(const ConnectionSettings& settings, const OpenCase& c)
{
    RegisterSession session(settings);
    Query& grid = session.SQLQuery1;
    ResidentGrowth growth;
    c.open(grid);
    return {growth.bytes(), grid.recordCount(), heldValueBytes(grid)};
}

void compareOpen(benchmark::State& state, const std::string& name, const ConnectionSettings& settings,
                 const OpenCase& c)
{
    // Memory first, each side in a fresh process of its own.
    const OpenMemory ours = measureInFreshProcess(name + ":ours");
    const OpenMemory baseline = measureInFreshProcess(name + ":raw");

    RegisterSession session(settings);
    Query& grid = session.SQLQuery1;
    RawConnection raw(settings);

    // Both paths once before measuring: server caches, client buffers, the transaction.
    c.open(grid);
    grid.close();
    readStoredResult(raw, c.sql);

    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            c.open(grid);
            grid.close();
        },
        [&] { readStoredResult(raw, c.sql); });

    const MemoryPerRow perRow = setOpenCounters(state, times, ours, baseline);
    state.counters["mem_ratio"] = perRow.ours / perRow.values;

    const std::string memory = c.label + ": memory (" + kOpenMemoryMeasure + ")";
    addTimeSummary(c.label + ": time", times, c.timeTarget);
    addSummary({c.label + ": client CPU", times.oursCpuMedian() * 1e3, times.baselineCpuMedian() * 1e3, "ms",
                times.oursCpuMedian() / times.baselineCpuMedian(), 0});
    addSummary(
        {memory + " vs values", perRow.ours, perRow.values, "B/row", perRow.ours / perRow.values, kMemoryTarget});
    addSummary({memory + " vs MYSQL_RES", perRow.ours, perRow.baseline, "B/row", perRow.ours / perRow.baseline, 0});
}

void add(const std::string& name, const ConnectionSettings& settings, OpenCase c, int iterations)
{
    addTimedBenchmark(name, iterations,
                      [name, settings, c](benchmark::State& state) { compareOpen(state, name, settings, c); });
    addMemoryProbe(name + ":ours", [settings, c] { return queryOpenMemory(settings, c); });
    addMemoryProbe(name + ":raw", [settings, c] { return storedResultOpenMemory(settings, c.sql); });
}

} // namespace

void registerOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                            const std::optional<ConnectionSettings>& register1m)
{
    const auto designOpen = [](const std::string& label) {
        return OpenCase{label, register_table::designSelect(), [](Query& q) { q.open(); }, 1.2};
    };
    if (register100k) {
        add("Open/OrderByFio/100k", *register100k, designOpen("open order by FIO, 100k"), 10);
        const BranchTicks allBranches;
        add("Open/BranchSelection/100k", *register100k,
            OpenCase{"branch selection (all ticked), 100k", branchSelectionStatement(allBranches),
                     [allBranches](Query& q) { selectBranches(q, allBranches); }, 1.5},
            10);
    }
    if (register1m)
        add("Open/OrderByFio/1M", *register1m, designOpen("open order by FIO, 1M"), 5);
}

} // namespace kalvet::bench
