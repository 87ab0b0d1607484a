// Opening the register in the program's grid query against the raw C API reading the same select
// (mysql_real_query + mysql_store_result + every value walked), in alternation in one run: the
// time ratio, and the resident memory per row held against the size of the values themselves.

#include "comparison.h"
#include "data_benchmarks.h"
#include "program_session.h"
#include "raw_client.h"
#include "resident_memory.h"

#include "data/record_selection.h"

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
    ProgramSession session(settings);
    Query& grid = session.SQLQuery1;
    RawConnection raw(settings);

    // Both paths once before measuring: server caches, client buffers, the transaction.
    c.open(grid);
    grid.close();
    { StoredResult warm(raw, c.sql); }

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
    std::size_t rawBytes = 0, valueBytes = 0;
    {
        ResidentGrowth growth;
        StoredResult result(raw, c.sql);
        rawBytes = growth.bytes();
        valueBytes = result.walk().valueBytes;
        if (result.walk().rows != rows || valueBytes != oursValueBytes)
            throw std::runtime_error("the grid query and the baseline read different results");
    }
    if (rows == 0)
        throw std::runtime_error("the register is empty: load the benchmark database first");

    PairedTimes times;
    for (auto _ : state) {
        Timing ours, baseline;
        const auto runOurs = [&] {
            ours = timingOf([&] {
                c.open(grid);
                grid.close();
            });
        };
        const auto runBaseline = [&] {
            baseline = timingOf([&] {
                StoredResult result(raw, c.sql);
                benchmark::DoNotOptimize(result.walk().checksum);
            });
        };
        // Alternate which goes first, so that neither always finds the other's leftovers.
        if (times.size() % 2 == 0)
            runOurs(), runBaseline();
        else
            runBaseline(), runOurs();
        times.add(ours, baseline);
        state.SetIterationTime(ours.wall);
    }

    const double perRow = 1.0 / static_cast<double>(rows);
    const double oursPerRow = static_cast<double>(oursBytes) * perRow;
    const double rawPerRow = static_cast<double>(rawBytes) * perRow;
    const double dataPerRow = static_cast<double>(valueBytes) * perRow;
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["ours_ms"] = times.oursMedian() * 1e3;
    state.counters["raw_ms"] = times.baselineMedian() * 1e3;
    state.counters["ours_cpu_ms"] = times.oursCpuMedian() * 1e3;
    state.counters["raw_cpu_ms"] = times.baselineCpuMedian() * 1e3;
    state.counters["time_ratio"] = times.ratio();
    state.counters["ours_B/row"] = oursPerRow;
    state.counters["raw_res_B/row"] = rawPerRow;
    state.counters["data_B/row"] = dataPerRow;
    state.counters["mem_ratio"] = oursPerRow / dataPerRow;

    addSummary({c.label + ": time", times.oursMedian() * 1e3, times.baselineMedian() * 1e3, "ms", times.ratio(),
                c.timeTarget});
    addSummary({c.label + ": client CPU", times.oursCpuMedian() * 1e3, times.baselineCpuMedian() * 1e3, "ms",
                times.oursCpuMedian() / times.baselineCpuMedian(), 0});
    addSummary({c.label + ": memory vs values", oursPerRow, dataPerRow, "B/row", oursPerRow / dataPerRow,
                memoryTarget});
    addSummary({c.label + ": memory vs MYSQL_RES", oursPerRow, rawPerRow, "B/row", oursPerRow / rawPerRow, 0});
}

void add(const std::string& name, const ConnectionSettings& settings, OpenCase c, int iterations)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [settings, c](benchmark::State& state) {
                                     runGuarded(state, [&] { compareOpen(state, settings, c); });
                                 })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

} // namespace

void registerOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                            const std::optional<ConnectionSettings>& register1m)
{
    const auto designOpen = [](const std::string& label) {
        return OpenCase{label, registerTable::designSelect, [](Query& q) { q.open(); }, 1.2};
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
