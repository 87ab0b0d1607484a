// Scrolling the register window's grid to the last row and painting it, at a million rows against
// the same at ten thousand rows of the same register, in one run. The grid does no work for rows
// out of view, so the ratio should stay near 1.

#include "bench_program.h"
#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"
#include "paired_timing.h"

#include <QApplication>
#include <QCheckBox>
#include <QKeyEvent>
#include <QScrollBar>

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvet::bench {

namespace {

constexpr double kFlatTarget = 1.5;
constexpr int kBaselineRows = 10000;
constexpr int kSamples = 21;

void sendKey(QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers)
{
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, modifiers);
    QApplication::sendEvent(widget, &release);
}

/// One way of going to the end of the grid and back to its top.
struct ScrollWay {
    std::string label;
    std::function<void(TForm1&)> toEnd;
    std::function<void(TForm1&)> toTop;
};

const std::vector<ScrollWay>& scrollWays()
{
    static const std::vector<ScrollWay> ways = {
        {"scroll bar to the end",
         [](TForm1& form) {
             QScrollBar* bar = form.DBGrid1->verticalScrollBar();
             bar->setValue(bar->maximum());
         },
         [](TForm1& form) { form.DBGrid1->verticalScrollBar()->setValue(0); }},
        // Ctrl+End also moves the current row, and the query's cursor with it.
        {"Ctrl+End", [](TForm1& form) { sendKey(form.DBGrid1, Qt::Key_End, Qt::ControlModifier); },
         [](TForm1& form) { sendKey(form.DBGrid1, Qt::Key_Home, Qt::ControlModifier); }},
    };
    return ways;
}

/// The time of going to the end and painting; the way back is not measured.
Timing scrollToEnd(BenchWindow& window, const ScrollWay& way)
{
    TForm1& form = window.form();
    way.toTop(form);
    window.showGrid();
    const Timing timing = timingOf([&] {
        way.toEnd(form);
        window.showGrid();
    });
    const int lastRow = form.DBGrid1->model()->rowCount() - 1;
    if (form.DBGrid1->rowAt(form.DBGrid1->viewport()->height() - 1) != lastRow
        && form.DBGrid1->rowAt(form.DBGrid1->viewport()->height() / 2) != lastRow)
        throw std::runtime_error("the last row is not in view after \"" + way.label + "\"");
    return timing;
}

void compareScroll(benchmark::State& state, const ConnectionSettings& settings, const ScrollWay& way)
{
    // Two windows side by side, measured in alternation: the whole register, and as the
    // baseline the first rows of the same register in the grid the same way.
    BenchWindow large(settings), small(settings);

    Query& smallGrid = small.form().SQLQuery1;
    smallGrid.close();
    smallGrid.setSql("select * from spisok order by FIO limit " + std::to_string(kBaselineRows));
    smallGrid.open();
    small.form().DBGrid1->setFocus();
    small.showGrid();
    if (small.form().DBGrid1->model()->rowCount() != kBaselineRows)
        throw std::runtime_error("the register holds fewer than 10,000 rows: load it first");

    // "Открыть" with no branch ticked: the whole register.
    TForm1& form = large.form();
    for (QCheckBox* branch : {form.CheckBox3, form.CheckBox4, form.CheckBox5})
        branch->setChecked(false);
    form.Button1Click();
    large.showGrid();
    const int rows = form.DBGrid1->model()->rowCount();
    if (rows < 100 * kBaselineRows)
        throw std::runtime_error("the register holds fewer than 1,000,000 rows: load it first");

    // Not counted: the first paint of these rows fills the glyph caches.
    scrollToEnd(small, way);
    scrollToEnd(large, way);
    const PairedTimes times = timeInAlternation(
        state, [&] { return scrollToEnd(large, way); }, [&] { return scrollToEnd(small, way); });

    state.counters["rows"] = rows;
    state.counters["ms"] = times.oursMedian() * 1e3;
    state.counters["ms_10k"] = times.baselineMedian() * 1e3;
    state.counters["ratio"] = times.ratio();
    addTimeSummary(way.label + " + paint, " + std::to_string(rows / 1000) + "k vs 10k rows", times, kFlatTarget);
}

} // namespace

void registerGridScrollBenchmarks(const std::optional<ConnectionSettings>& register1m)
{
    if (!register1m)
        return;
    const ConnectionSettings settings = *register1m;
    for (const ScrollWay& way : scrollWays())
        addTimedBenchmark("GridScroll/" + way.label + "/1M", kSamples,
                          [settings, &way](benchmark::State& state) { compareScroll(state, settings, way); });
}

} // namespace kalvet::bench
