#include "paired_timing.h"

namespace kalvet::bench {

void setTimeCounters(benchmark::State& state, const PairedTimes& times)
{
    state.counters["ours_ms"] = times.oursMedian() * 1e3;
    state.counters["raw_ms"] = times.baselineMedian() * 1e3;
    state.counters["time_ratio"] = times.ratio();
}

void setCpuCounters(benchmark::State& state, const PairedTimes& times)
{
    state.counters["ours_cpu_ms"] = times.oursCpuMedian() * 1e3;
    state.counters["raw_cpu_ms"] = times.baselineCpuMedian() * 1e3;
}

} // namespace kalvet::bench
