#pragma once

#include "comparison.h"

#include <benchmark/benchmark.h>

#include <type_traits>

namespace kalvet::bench {

namespace detail {

/// One side of a pair: a step that measures itself returns its Timing; any other is timed whole.
template <typename Step>
Timing measureStep(Step& step)
{
    if constexpr (std::is_same_v<std::invoke_result_t<Step&>, Timing>)
        return step();
    else
        return timingOf(step);
}

} // namespace detail

/// Runs the benchmark's iterations. Each runs `beforePair` untimed, then the program's path and its
/// baseline once each, alternating which goes first so that neither always finds the other's
/// leftovers; the program's wall-clock time is the iteration's time.
template <typename BeforePair, typename Ours, typename Baseline>
PairedTimes timeInAlternation(benchmark::State& state, BeforePair&& beforePair, Ours&& ours, Baseline&& baseline)
{
    PairedTimes times;
    for (auto _ : state) {
        beforePair();
        Timing oursTime, baselineTime;
        if (times.size() % 2 == 0) {
            oursTime = detail::measureStep(ours);
            baselineTime = detail::measureStep(baseline);
        } else {
            baselineTime = detail::measureStep(baseline);
            oursTime = detail::measureStep(ours);
        }
        times.add(oursTime, baselineTime);
        state.SetIterationTime(oursTime.wall);
    }
    return times;
}

/// The same with nothing to do between pairs.
template <typename Ours, typename Baseline>
PairedTimes timeInAlternation(benchmark::State& state, Ours&& ours, Baseline&& baseline)
{
    return timeInAlternation(
        state, [] {}, ours, baseline);
}

/// The medians of the pairs' wall-clock times and their ratio: ours_ms, raw_ms, time_ratio.
void setTimeCounters(benchmark::State& state, const PairedTimes& times);
/// The medians of the client's CPU time on both sides: ours_cpu_ms, raw_cpu_ms.
void setCpuCounters(benchmark::State& state, const PairedTimes& times);

} // namespace kalvet::bench
