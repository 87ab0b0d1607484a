// A title click on the full-name column of a register whose 100,000 full names are all distinct,
// until the value list is filled and painted, against the raw C API running the same
// distinct-values statement and reading every value (mysql_real_query + mysql_store_result + every
// row walked), in alternation in one run. Then the list of 100,000 items scrolled to its end and
// painted, against the same with 1,000 items.

#include "title_click_bench.h"

#include "bench_program.h"
#include "bench_window.h"
#include "comparison.h"
#include "open_comparison.h"
#include "paired_timing.h"
#include "raw_client.h"

#include <stdexcept>
#include <string>
#include <vector>

namespace kalvet::bench {

namespace {

constexpr double kClickTarget = 1.5;
constexpr double kScrollTarget = 1.5;
constexpr int kSmallList = 1000;
constexpr int kScrollSamples = 21;

/// The title click on the full-name column, until the list shows the values.
void clickNameTitle(BenchWindow& window)
{
    TForm1& form = window.form();
    form.DBGrid1TitleClick(gridColumnOf("FIO"));
    window.show(form.CheckListBox1->viewport());
}

void compareTitleClick(benchmark::State& state, const ConnectionSettings& settings)
{
    BenchWindow window(settings);
    TForm1& form = window.form();
    RawConnection raw(settings);

    // Once before measuring; the statement the window ran is the baseline's.
    clickNameTitle(window);
    const std::string sql = form.SQLQuery2.sql();
    std::size_t rows = 0;
    {
        StoredResult warm(raw, sql);
        rows = warm.walk().rows;
    }
    if (form.CheckListBox1->count() != static_cast<int>(rows))
        throw std::runtime_error("the list and the baseline hold different numbers of values");
    if (rows == 0)
        throw std::runtime_error("the register is empty: load the benchmark database first");

    const PairedTimes times = timeInAlternation(
        state, [&] { clickNameTitle(window); }, [&] { readStoredResult(raw, sql); });

    state.counters["values"] = static_cast<double>(rows);
    setTimeCounters(state, times);
    setCpuCounters(state, times);
    addTimeSummary("title click FIO, list shown (" + std::to_string(rows) + " values)", times, kClickTarget);
}

/// The list scrolled from its top to its end and painted; the way back is not measured.
Timing scrollListToEnd(BenchWindow& window)
{
    CheckListBox* list = window.form().CheckListBox1;
    list->scrollToTop();
    window.show(list->viewport());
    const Timing timing = timingOf([&] {
        list->scrollToBottom();
        window.show(list->viewport());
    });
    const QModelIndex last = list->model()->index(list->count() - 1, 0);
    if (!list->viewport()->rect().intersects(list->visualRect(last)))
        throw std::runtime_error("the last item is not in view after scrolling to the end");
    return timing;
}

void compareListScroll(benchmark::State& state, const ConnectionSettings& settings)
{
    // Two windows measured in alternation: the list of every name, and as the baseline the
    // first thousand of the same names in the same list.
    BenchWindow large(settings), small(settings);
    clickNameTitle(large);
    const int items = large.form().CheckListBox1->count();
    if (items <= kSmallList)
        throw std::runtime_error("the register holds too few names: load the benchmark database first");
    clickNameTitle(small);
    CheckListItems first;
    for (int i = 0; i < kSmallList; ++i)
        first.append(large.form().CheckListBox1->itemUtf8(i));
    small.form().CheckListBox1->setItems(std::move(first));

    // Not counted: the first paint of these items fills the glyph caches.
    scrollListToEnd(small);
    scrollListToEnd(large);
    const PairedTimes times = timeInAlternation(
        state, [&] { return scrollListToEnd(large); }, [&] { return scrollListToEnd(small); });

    state.counters["items"] = items;
    state.counters["ms"] = times.oursMedian() * 1e3;
    state.counters["ms_1k"] = times.baselineMedian() * 1e3;
    state.counters["ratio"] = times.ratio();
    addTimeSummary("value list to the end + paint, " + std::to_string(items / 1000) + "k vs 1k items", times,
                   kScrollTarget);
}

} // namespace

void registerTitleClickBenchmarks(const ConnectionSettings& distinctNames)
{
    addTimedBenchmark("FilterTitleClick/FIO/100k", 10,
                      [distinctNames](benchmark::State& state) { compareTitleClick(state, distinctNames); });
    addTimedBenchmark("FilterListScroll/FIO/100k", kScrollSamples,
                      [distinctNames](benchmark::State& state) { compareListScroll(state, distinctNames); });
}

} // namespace kalvet::bench
