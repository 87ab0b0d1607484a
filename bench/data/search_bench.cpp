// A keystroke in the full-name search box: the grid query closed, given the search statement and
// opened again. Reported as time; the raw C API running the same prepared statement and fetching
// every row is measured alongside for context.

#include "bench_program.h"
#include "comparison.h"
#include "data_benchmarks.h"
#include "paired_timing.h"
#include "raw_client.h"

#include "data/dataset/record_selection.h"
#include "data/register_session.h"
#include "data/session/sql_placeholders.h"

#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

void searchKeystroke(benchmark::State& state, const ConnectionSettings& settings, const std::string& label,
                     const std::string& typed)
{
    RegisterSession session(settings);
    Query& grid = session.SQLQuery1;
    RawConnection raw(settings);
    const std::string sql = parsePlaceholders(fullNameSearchStatement()).sql;
    const std::string pattern = fullNameSearchPattern(typed);

    // Once before measuring; the query stays open, so that every measured keystroke also closes
    // the previous result, as typing does.
    searchFullName(grid, typed);
    const std::size_t rows = grid.recordCount();
    if (fetchPrepared(raw, sql, pattern).rows != rows)
        throw std::runtime_error("the grid query and the baseline found different rows");
    if (rows == 0)
        throw std::runtime_error("the search finds no rows: load the benchmark database first");

    const PairedTimes times = timeInAlternation(
        state, [&] { searchFullName(grid, typed); },
        [&] { benchmark::DoNotOptimize(fetchPrepared(raw, sql, pattern).checksum); });

    state.counters["rows"] = static_cast<double>(rows);
    setTimeCounters(state, times);
    setCpuCounters(state, times);
    addTimeSummary(label + " (" + std::to_string(rows) + " rows)", times, 0);
}

void add(const std::string& name, const ConnectionSettings& settings, const std::string& label,
         const std::string& typed)
{
    addTimedBenchmark(name, 40, [settings, label, typed](benchmark::State& state) {
        searchKeystroke(state, settings, label, typed);
    });
}

/// A full name the register holds: the row in the middle of the key order.
std::string existingFullName(const ConnectionSettings& settings)
{
    RawConnection raw(settings);
    const auto rows = raw.rows("select FIO from spisok where FIO is not null order by PR_KEY "
                               "limit 1 offset 50000");
    if (rows.empty() || !rows.front().front())
        throw std::runtime_error("the register holds fewer than 50,000 named rows: load it first");
    return *rows.front().front();
}

} // namespace

void registerSearchBenchmarks(const std::optional<ConnectionSettings>& register100k)
{
    if (!register100k)
        return;
    add("Search/OneLetter/100k", *register100k, "search keystroke \"И\", 100k", "И");
    const std::string name = existingFullName(*register100k);
    add("Search/FullName/100k", *register100k, "search keystroke full name, 100k", name);
}

} // namespace kalvet::bench
