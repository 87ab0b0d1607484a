#include "open_comparison.h"

#include "paired_timing.h"
#include "resident_memory.h"

namespace kalvet::bench {

void readStoredResult(RawConnection& raw, std::string_view sql)
{
    StoredResult result(raw, sql);
    benchmark::DoNotOptimize(result.walk().checksum);
}

StoredResultMemory storedResultMemory(RawConnection& raw, std::string_view sql)
{
    ResidentGrowth growth;
    StoredResult result(raw, sql);
    return {growth.bytes(), result.walk()};
}

MemoryPerRow setOpenCounters(benchmark::State& state, const PairedTimes& times, std::size_t rows,
                             std::size_t oursBytes, const StoredResultMemory& baseline)
{
    const double perRow = 1.0 / static_cast<double>(rows);
    const MemoryPerRow memory{static_cast<double>(oursBytes) * perRow, static_cast<double>(baseline.bytes) * perRow,
                              static_cast<double>(baseline.walk.valueBytes) * perRow};
    state.counters["rows"] = static_cast<double>(rows);
    setTimeCounters(state, times);
    setCpuCounters(state, times);
    state.counters["ours_B/row"] = memory.ours;
    state.counters["raw_res_B/row"] = memory.baseline;
    state.counters["data_B/row"] = memory.values;
    return memory;
}

} // namespace kalvet::bench
