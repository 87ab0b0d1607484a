#include "open_comparison.h"

#include "paired_timing.h"
#include "resident_memory.h"

#include <stdexcept>

namespace kalvet::bench {

void readStoredResult(RawConnection& raw, std::string_view sql)
{
    StoredResult result(raw, sql);
    benchmark::DoNotOptimize(result.walk().checksum);
}

std::size_t heldValueBytes(const Query& query)
{
    std::size_t bytes = 0;
    for (std::size_t row = 0; row < query.recordCount(); ++row)
        for (std::size_t column = 0; column < query.fieldCount(); ++column)
            bytes += query.cellAt(row, column).size;
    return bytes;
}

OpenMemory storedResultOpenMemory(const ConnectionSettings& settings, std::string_view sql)
{
    RawConnection raw(settings);
    ResidentGrowth growth;
    StoredResult result(raw, sql);
    const ResultWalk walk = result.walk();
    return {growth.bytes(), walk.rows, walk.valueBytes};
}

MemoryPerRow setOpenCounters(benchmark::State& state, const PairedTimes& times, const OpenMemory& ours,
                             const OpenMemory& baseline)
{
    if (baseline.rows != ours.rows || baseline.valueBytes != ours.valueBytes)
        throw std::runtime_error("the program and the baseline read different results");
    if (ours.rows == 0)
        throw std::runtime_error("the register is empty: load the benchmark database first");
    const double perRow = 1.0 / static_cast<double>(ours.rows);
    const MemoryPerRow memory{static_cast<double>(ours.bytes) * perRow, static_cast<double>(baseline.bytes) * perRow,
                              static_cast<double>(baseline.valueBytes) * perRow};
    state.counters["rows"] = static_cast<double>(ours.rows);
    setTimeCounters(state, times);
    setCpuCounters(state, times);
    state.counters["ours_B/row"] = memory.ours;
    state.counters["raw_res_B/row"] = memory.baseline;
    state.counters["data_B/row"] = memory.values;
    return memory;
}

} // namespace kalvet::bench
