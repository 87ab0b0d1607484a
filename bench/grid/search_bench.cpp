// A keystroke in the search box of the register window: from the text change until the grid has
// painted the rows found. Reported as time, for a one-letter beginning and for the last letter of
// a full name; the raw C API running the same prepared statement and fetching every row is
// measured alongside for context.

#include "bench_program.h"
#include "bench_window.h"
#include "comparison.h"
#include "grid_benchmarks.h"
#include "paired_timing.h"
#include "raw_client.h"

#include "data/dataset/record_selection.h"
#include "data/session/sql_placeholders.h"

#include <QSignalBlocker>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvet::bench {

namespace {

void searchKeystroke(benchmark::State& state, const ConnectionSettings& settings, const std::string& label,
                     const QString& typed)
{
    BenchWindow window(settings);
    TForm1& form = window.form();
    RawConnection raw(settings);
    const std::string sql = parsePlaceholders(fullNameSearchStatement()).sql;
    const std::string pattern = fullNameSearchPattern(typed.toStdString());
    const QString before = typed.chopped(1);
    const QChar last = typed.back();

    // The operator has opened the register and stands in the search box, the text before the
    // last keystroke typed. Putting that text back is not measured: the box does not tell.
    const auto standBeforeKeystroke = [&] {
        const QSignalBlocker quiet(form.Edit1);
        form.Edit1->setText(before);
    };
    form.Button1Click();
    window.showGrid();
    form.Edit1->setFocus();
    standBeforeKeystroke();
    typeCharacter(form.Edit1, last);
    window.showGrid();
    const std::size_t rows = form.SQLQuery1.recordCount();
    if (form.Edit1->text() != typed || form.DBGrid1->model()->rowCount() != static_cast<int>(rows))
        throw std::runtime_error("the keystroke did not reach the grid");
    if (fetchPrepared(raw, sql, pattern).rows != rows)
        throw std::runtime_error("the window and the baseline found different rows");
    if (rows == 0)
        throw std::runtime_error("the search finds no rows: load the benchmark database first");

    // The previous result is still in the grid: the keystroke closes it, as typing does.
    const PairedTimes times = timeInAlternation(
        state, standBeforeKeystroke,
        [&] {
            typeCharacter(form.Edit1, last);
            window.showGrid();
        },
        [&] { benchmark::DoNotOptimize(fetchPrepared(raw, sql, pattern).checksum); });

    // Of the window's time, painting the grid's visible cells (the same paint with nothing changed).
    std::vector<double> paints;
    for (int i = 0; i < 10; ++i)
        paints.push_back(timingOf([&] {
                             form.DBGrid1->viewport()->update();
                             window.showGrid();
                         }).wall);
    std::sort(paints.begin(), paints.end());

    state.counters["rows"] = static_cast<double>(rows);
    state.counters["paint_ms"] = paints[paints.size() / 2] * 1e3;
    setTimeCounters(state, times);
    addTimeSummary(label + " (" + std::to_string(rows) + " rows)", times, 0);
}

void add(const std::string& name, const ConnectionSettings& settings, const std::string& label, const QString& typed)
{
    addTimedBenchmark(name, 20, [settings, label, typed](benchmark::State& state) {
        searchKeystroke(state, settings, label, typed);
    });
}

/// A full name the register holds: the row in the middle of the key order.
QString existingFullName(const ConnectionSettings& settings)
{
    RawConnection raw(settings);
    const auto rows = raw.rows("select FIO from spisok where FIO is not null order by PR_KEY limit 1 offset 50000");
    if (rows.empty() || !rows.front().front())
        throw std::runtime_error("the register holds fewer than 50,000 named rows: load it first");
    return QString::fromStdString(*rows.front().front());
}

} // namespace

void registerGridSearchBenchmarks(const std::optional<ConnectionSettings>& register100k)
{
    if (!register100k)
        return;
    add("GridSearch/OneLetter/100k", *register100k, "search keystroke \"И\", grid shown, 100k", QStringLiteral("И"));
    add("GridSearch/FullName/100k", *register100k, "search keystroke ending a full name, grid shown, 100k",
        existingFullName(*register100k));
}

} // namespace kalvet::bench
