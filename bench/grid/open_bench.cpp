// "Открыть" on the register window until the grid can show the rows, against the raw C API
// running the same select and reading every value (mysql_real_query + mysql_store_result + every
// row walked), in alternation in one run: the time ratio, and the resident memory per row that the
// opened window holds against the size of the values themselves.

#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"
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
    { StoredResult warm(raw, sql); }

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
    std::size_t rawBytes = 0, valueBytes = 0;
    {
        ResidentGrowth growth;
        StoredResult result(raw, sql);
        rawBytes = growth.bytes();
        valueBytes = result.walk().valueBytes;
        if (result.walk().rows != rows)
            throw std::runtime_error("the window and the baseline read different numbers of rows");
    }
    if (rows == 0)
        throw std::runtime_error("the register is empty: load the benchmark database first");

    PairedTimes times;
    for (auto _ : state) {
        Timing ours, baseline;
        // Both free their rows inside the measurement: the window closes, the result is freed.
        const auto runOurs = [&] {
            ours = timingOf([&] {
                openRegister(window);
                closeRegister(window);
            });
        };
        const auto runBaseline = [&] {
            baseline = timingOf([&] {
                StoredResult result(raw, sql);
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

    addSummary({label + ": time", times.oursMedian() * 1e3, times.baselineMedian() * 1e3, "ms", times.ratio(),
                timeTarget});
    addSummary({label + ": window memory vs values", oursPerRow, dataPerRow, "B/row", oursPerRow / dataPerRow, 0});
    addSummary({label + ": window memory vs MYSQL_RES", oursPerRow, rawPerRow, "B/row", oursPerRow / rawPerRow, 0});
}

void add(const std::string& name, const ConnectionSettings& settings, const std::string& label, int iterations)
{
    benchmark::RegisterBenchmark(name.c_str(),
                                 [settings, label](benchmark::State& state) {
                                     guarded(state, [&] { compareOpen(state, settings, label); });
                                 })
        ->Iterations(iterations)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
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
