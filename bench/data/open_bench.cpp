// Opening the register in the program's grid query against the raw C API reading the same select
// (mysql_real_query + mysql_store_result + every value walked), in alternation in one run: the
// time ratio, and the resident memory per row held against the size of the values themselves.

#include "bench_program.h"
#include "comparison.h"
#include "data_benchmarks.h"
#include "open_comparison.h"
#include "paired_timing.h"
#include "raw_client.h"
#include "resident_memory.h"

#include "data/record_selection.h"
#include "data/register_session.h"
#include "data/register_table.h"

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

constexpr double memoryTarget = 2.0;

/// The summed length of every value the query holds: proof that it read what the baseline read.
std::size_t heldValueBytes(const Query& query)
{
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < query.recordCount(); ++row)
        for (std::size_t column = 0; column < query.fieldCount(); ++column)
            bytes += query.cellAt(row, column).size;
    return bytes;
}

void compareOpen(benchmark::State& state, const ConnectionSettings& settings, const OpenCase& c)
{
    RegisterSession session(settings);
    Query& grid = session.SQLQuery1;
    RawConnection raw(settings);

    // Both paths once before measuring: server caches, client buffers, the transaction.
    c.open(grid);
    grid.close();
    readStoredResult(raw, c.sql);

    // Memory: how much the resident set grows while one opened result is held.
    std::size_t rows = 0, oursBytes = 0, oursValueBytes = 0;
    {
        ResidentGrowth growth;
        c.open(grid);
        oursBytes = growth.bytes();
        rows = grid.recordCount();
        oursValueBytes = heldValueBytes(grid);
        grid.close();
    }
    const StoredResultMemory baseline = storedResultMemory(raw, c.sql);
    if (baseline.walk.rows != rows || baseline.walk.valueBytes != oursValueBytes)
        throw std::runtime_error("the grid query and the baseline read different results");
    if (rows == 0)
        throw std::runtime_error("the register is empty: load the benchmark database first");

    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            c.open(grid);
            grid.close();
        },
        [&] { readStoredResult(raw, c.sql); });

    const MemoryPerRow perRow = setOpenCounters(state, times, rows, oursBytes, baseline);
    state.counters["mem_ratio"] = perRow.ours / perRow.values;

    addTimeSummary(c.label + ": time", times, c.timeTarget);
    addSummary({c.label + ": client CPU", times.oursCpuMedian() * 1e3, times.baselineCpuMedian() * 1e3, "ms",
                times.oursCpuMedian() / times.baselineCpuMedian(), 0});
    addSummary({c.label + ": memory vs values", perRow.ours, perRow.values, "B/row", perRow.ours / perRow.values,
                memoryTarget});
    addSummary({c.label + ": memory vs MYSQL_RES", perRow.ours, perRow.baseline, "B/row",
                perRow.ours / perRow.baseline, 0});
}

void add(const std::string& name, const ConnectionSettings& settings, OpenCase c, int iterations)
{
    addTimedBenchmark(name, iterations,
                      [settings, c](benchmark::State& state) { compareOpen(state, settings, c); });
}

} // namespace

void registerOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                            const std::optional<ConnectionSettings>& register1m)
{
    const auto designOpen = [](const std::string& label) {
        return OpenCase{label, registerTable::designSelect(), [](Query& q) { q.open(); }, 1.2};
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
