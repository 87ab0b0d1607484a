#include "comparison.h"

#include <algorithm>
#include <stdexcept>

#include <time.h>

namespace kalvet::bench {

namespace {

double median(std::vector<double> values)
{
    if (values.empty())
        throw std::logic_error("median of no values");
    const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
    std::nth_element(values.begin(), middle, values.end());
    if (values.size() % 2 == 1)
        return *middle;
    return (*middle + *std::max_element(values.begin(), middle)) / 2;
}

std::vector<SummaryLine>& summary()
{
    static std::vector<SummaryLine> lines;
    return lines;
}

std::vector<double> wallTimes(const std::vector<Timing>& timings)
{
    std::vector<double> out;
    for (const Timing& t : timings)
        out.push_back(t.wall);
    return out;
}

std::vector<double> cpuTimes(const std::vector<Timing>& timings)
{
    std::vector<double> out;
    for (const Timing& t : timings)
        out.push_back(t.cpu);
    return out;
}

} // namespace

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

void PairedTimes::add(Timing ours, Timing baseline)
{
    m_ours.push_back(ours);
    m_baseline.push_back(baseline);
}

double PairedTimes::oursMedian() const
{
    return median(wallTimes(m_ours));
}

double PairedTimes::baselineMedian() const
{
    return median(wallTimes(m_baseline));
}

double PairedTimes::oursCpuMedian() const
{
    return median(cpuTimes(m_ours));
}

double PairedTimes::baselineCpuMedian() const
{
    return median(cpuTimes(m_baseline));
}

double PairedTimes::ratio() const
{
    std::vector<double> ratios(m_ours.size());
    for (std::size_t i = 0; i < ratios.size(); ++i)
        ratios[i] = m_ours[i].wall / m_baseline[i].wall;
    return median(std::move(ratios));
}

void addSummary(SummaryLine line)
{
    auto& lines = summary();
    const auto same
        = std::find_if(lines.begin(), lines.end(), [&](const SummaryLine& l) { return l.measure == line.measure; });
    if (same != lines.end())
        *same = std::move(line);
    else
        lines.push_back(std::move(line));
}

void addTimeSummary(std::string measure, const PairedTimes& times, double target)
{
    addSummary(
        {std::move(measure), times.oursMedian() * 1e3, times.baselineMedian() * 1e3, "ms", times.ratio(), target});
}

void printSummary(std::FILE* out)
{
    if (summary().empty())
        return;
    // Characters, not bytes: the measures may be Cyrillic.
    const auto width = [](const std::string& text) {
        return static_cast<std::size_t>(std::count_if(
            text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
    };
    std::size_t measureWidth = 52;
    for (const SummaryLine& l : summary())
        measureWidth = std::max(measureWidth, width(l.measure));
    const auto printMeasure = [&](const std::string& measure) {
        std::fprintf(out, "%s%*s", measure.c_str(), static_cast<int>(measureWidth - width(measure)), "");
    };
    std::fprintf(out, "\n");
    printMeasure("measure");
    std::fprintf(out, " %12s %12s %-6s %7s %7s\n", "ours", "baseline", "unit", "ratio", "target");
    for (const SummaryLine& l : summary()) {
        const char* verdict = l.target <= 0 ? "(context)" : l.ratio <= l.target ? "meets" : "MISSES";
        char target[16] = "-";
        if (l.target > 0)
            std::snprintf(target, sizeof target, "%.2f", l.target);
        printMeasure(l.measure);
        std::fprintf(out, " %12.2f %12.2f %-6s %7.2f %7s  %s\n", l.ours, l.baseline, l.unit.c_str(), l.ratio, target,
                     verdict);
    }
}

} // namespace kalvet::bench
