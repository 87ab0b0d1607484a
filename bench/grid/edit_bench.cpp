// An edit of a cell in the register window, from the first key until the grid shows the value the
// editor committed (the new value typed over the old one, Enter), with the journal of unsaved work
// kept on the disk against the same window keeping none, in one run. The journal writes each step
// and waits for the disk: the figure says what that costs the operator per cell.

#include "bench_program.h"
#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"
#include "paired_timing.h"

#include <QApplication>
#include <QKeyEvent>

#include <filesystem>

#include <stdexcept>
#include <string>
#include <unistd.h>

namespace kalvet::bench {

namespace {

constexpr int kSamples = 41;
constexpr int kRows = 200;
// A cell's edit with the journal may cost twice the edit without it and still go unnoticed: both
// stay far under what an operator sees (see the figures in milliseconds).
constexpr double kTarget = 2.0;

void pressKey(QWidget* widget, Qt::Key key)
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
    QApplication::sendEvent(widget, &release);
}

/// A window on the first rows of the register, its journal in folder (none when empty).
struct EditWindow {
    EditWindow(const ConnectionSettings& settings, const std::string& folder) : window(settings)
    {
        TForm1& form = window.form();
        form.session.journal.keepIn(folder);
        Query& grid = form.SQLQuery1;
        grid.close();
        grid.setSql("select * from spisok order by PR_KEY limit " + std::to_string(kRows));
        grid.open();
        if (grid.recordCount() != kRows)
            throw std::runtime_error("the register holds too few rows: load it first");
        form.DBGrid1->setFocus();
        window.showGrid();
    }

    /// Types a new value over the cell of a row and commits it with Enter, as the operator does.
    void editCell(int row, const QString& value)
    {
        TForm1& form = window.form();
        form.DBGrid1->setCurrentIndex(form.DBGrid1->model()->index(row, gridColumnOf("POL")));
        window.showGrid();
        // The keys go to this window's focus (the grid, then its editor), whichever of the two
        // windows the platform made active.
        const auto focus = [&form]() -> QWidget* { return form.focusWidget() ? form.focusWidget() : form.DBGrid1; };
        const Timing timing = timingOf([&] {
            for (const QChar c : value)
                typeCharacter(focus(), c);
            pressKey(focus(), Qt::Key_Return);
            window.showGrid();
        });
        last = timing;
    }

    BenchWindow window;
    Timing last;
};

void compareEdit(benchmark::State& state, const ConnectionSettings& settings)
{
    const std::filesystem::path folder
        = std::filesystem::temp_directory_path() / ("kalvet-bench-journal-" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    EditWindow kept(settings, folder.string());
    EditWindow unkept(settings, {});
    int row = 0;
    const auto next = [&](EditWindow& window) {
        window.editCell(row % kRows, row % 2 ? QStringLiteral("муж") : QStringLiteral("жен"));
        return window.last;
    };
    // Not counted: the first edit of each opens its editor's fonts and (with one) starts the journal.
    next(kept);
    next(unkept);
    const PairedTimes times = timeInAlternation(
        state, [&] { ++row; }, [&] { return next(kept); }, [&] { return next(unkept); });
    for (EditWindow* window : {&kept, &unkept})
        if (window->window.form().SQLQuery1.pendingChangeCount() == 0)
            throw std::runtime_error("the edits did not reach the grid query");
    std::filesystem::remove_all(folder);

    state.counters["ms"] = times.oursMedian() * 1e3;
    state.counters["ms_unkept"] = times.baselineMedian() * 1e3;
    setTimeCounters(state, times);
    addTimeSummary("a cell edited, journal kept vs none", times, kTarget);
}

} // namespace

void registerGridEditBenchmarks(const std::optional<ConnectionSettings>& register100k)
{
    if (!register100k)
        return;
    addTimedBenchmark("GridEdit/JournalKept/100k", kSamples,
                      [settings = *register100k](benchmark::State& state) { compareEdit(state, settings); });
}

} // namespace kalvet::bench
