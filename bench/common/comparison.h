#pragma once

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace kalvet::bench {

/// Wall-clock and process CPU seconds of one run of something.
struct Timing {
    double wall = 0;
    double cpu = 0;
};

double processCpuSeconds();

/// How long a callable takes.
template <typename F>
Timing timingOf(F&& f)
{
    const double cpuStart = processCpuSeconds();
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto end = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(end - start).count(), processCpuSeconds() - cpuStart};
}

/// Times of the program's path and of its baseline, taken in alternation in one run so that
/// both see the same machine load.
class PairedTimes {
public:
    void add(Timing ours, Timing baseline);
    std::size_t size() const { return m_ours.size(); }
    /// Medians of the wall-clock times.
    double oursMedian() const;
    double baselineMedian() const;
    /// Medians of the CPU time this process spent: the client's share of the wall-clock time.
    double oursCpuMedian() const;
    double baselineCpuMedian() const;
    /// The median of the per-pair wall-clock ratios ours/baseline: a burst of load elsewhere on
    /// the machine moves one pair, not the result.
    double ratio() const;

private:
    std::vector<Timing> m_ours, m_baseline;
};

/// One line of the table printed after all benchmarks ran.
struct SummaryLine {
    std::string measure;
    double ours = 0;
    double baseline = 0;
    std::string unit;
    double ratio = 0;
    double target = 0; ///< the highest acceptable ratio; 0 when the line is for context only
};

/// Adds a line, replacing an earlier one of the same measure.
void addSummary(SummaryLine line);
/// Adds the line of paired wall-clock times: their medians in milliseconds and their ratio.
void addTimeSummary(std::string measure, const PairedTimes& times, double target);
void printSummary(std::FILE* out);

} // namespace kalvet::bench
