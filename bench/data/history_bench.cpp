// The history of changes: the save of 1,000 changed rows on the 100k register, whose triggers
// write the history, against the same save on a copy of that register without the history, in
// alternation in one run; and opening the history of one row with 1,000 entries among 1,000,000
// on the 1M register (the program's reader against the same statement over the raw C API, and
// against the budget of 100 ms).

#include "bench_program.h"
#include "comparison.h"
#include "data_benchmarks.h"
#include "paired_timing.h"
#include "raw_client.h"

#include "data/history/history_reader.h"
#include "data/register_session.h"

#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

constexpr double kSaveTarget = 1.5;
constexpr std::size_t kEntries = 1000000;
constexpr std::size_t kRowEntries = 1000;
constexpr double kOpenBudgetMs = 100;

std::string countOf(RawConnection& raw, const std::string& sql)
{
    const std::vector<RawRow> rows = raw.rows(sql);
    return rows.empty() || rows[0].empty() ? std::string() : rows[0][0].value_or("");
}

/// The 100k register copied into a database of its own that has no history (no history tables,
/// no triggers); made once, kept for later runs.
ConnectionSettings copyWithoutHistory(const ConnectionSettings& withHistory)
{
    ConnectionSettings copy = withHistory;
    copy.database = withHistory.database + "_nohistory";
    RawConnection raw(withHistory);
    const std::string source = "`" + withHistory.database + "`.", target = "`" + copy.database + "`.";
    raw.execute("CREATE DATABASE IF NOT EXISTS `" + copy.database
                + "` CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci");
    for (const char* table : {"spisok", "kalvet_saves", "kalvet_lasupdate"})
        raw.execute("CREATE TABLE IF NOT EXISTS " + target + table + " LIKE " + source + table);
    if (countOf(raw, "SELECT COUNT(*) FROM " + target + "spisok") != countOf(raw, "SELECT COUNT(*) FROM spisok")) {
        raw.execute("TRUNCATE TABLE " + target + "spisok");
        raw.execute("INSERT INTO " + target + "spisok SELECT * FROM " + source + "spisok");
    }
    return copy;
}

void compareSaveWithoutHistory(benchmark::State& state, const ConnectionSettings& settings)
{
    RawConnection raw(settings);
    const std::string before = countOf(raw, "SELECT COUNT(*) FROM kalvet_history");
    TimedSave withHistory(settings), without(copyWithoutHistory(settings));
    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            withHistory.edit();
            without.edit();
        },
        [&] { withHistory.save(); }, [&] { without.save(); });
    // Every save wrote its 1,000 entries.
    const std::string after = countOf(raw, "SELECT COUNT(*) FROM kalvet_history");
    if (std::stoull(after) - std::stoull(before) != times.size() * 1000)
        throw std::runtime_error("the saves wrote " + std::to_string(std::stoull(after) - std::stoull(before))
                                 + " history entries, not 1,000 each");
    setTimeCounters(state, times);
    addTimeSummary("save 1,000 changed rows: history kept vs none, 100k", times, kSaveTarget);
}

/// The key of the row whose history has kRowEntries entries among at least kEntries; the entries
/// are made once (two changed columns each, as a typical correction), kept for later runs.
std::string prepareHistory(RawConnection& raw)
{
    const std::string key = countOf(raw, "SELECT MIN(PR_KEY) FROM spisok");
    if (key.empty())
        throw std::runtime_error("the 1M register is empty: load it first");
    if (std::stoull(countOf(raw, "SELECT COUNT(*) FROM kalvet_history")) >= kEntries
        && countOf(raw, "SELECT COUNT(*) FROM kalvet_history WHERE row_key = " + key) == std::to_string(kRowEntries))
        return key;
    raw.execute("SET foreign_key_checks = 0");
    raw.execute("TRUNCATE TABLE kalvet_history_values");
    raw.execute("TRUNCATE TABLE kalvet_history");
    raw.execute("SET foreign_key_checks = 1");
    // The other rows' entries spread over the register, the measured row's interleaved in time.
    const std::string others = std::to_string(kEntries - kRowEntries);
    raw.execute("INSERT INTO kalvet_history (changed_utc, db_user, os_user, computer, program_version, row_key, kind, "
                "fio) SELECT UTC_TIMESTAMP(6) - INTERVAL seq SECOND, 'orvik_user@10.0.0.5', 'operator', 'PC-01', "
                "'2026.6.25', "
                + key + " + 1 + seq % 999000, 'changed', 'Человек' FROM seq_1_to_" + others);
    raw.execute("INSERT INTO kalvet_history (changed_utc, db_user, os_user, computer, program_version, row_key, kind, "
                "fio) SELECT UTC_TIMESTAMP(6) - INTERVAL seq * 997 SECOND, 'orvik_user@10.0.0.5', 'operator', "
                "'PC-01', '2026.6.25', "
                + key + ", 'changed', 'Человек' FROM seq_1_to_" + std::to_string(kRowEntries));
    raw.execute("INSERT INTO kalvet_history_values (entry_id, column_name, old_value, new_value) "
                "SELECT id, 'PASPORT', CONCAT('4510 ', id), CONCAT('4511 ', id) FROM kalvet_history");
    raw.execute("INSERT INTO kalvet_history_values (entry_id, column_name, old_value, new_value) "
                "SELECT id, 'PASPORT_KOGDA', '2020-03-04', '2021-06-05' FROM kalvet_history");
    raw.execute("ANALYZE TABLE kalvet_history, kalvet_history_values");
    return key;
}

void compareRowHistory(benchmark::State& state, const ConnectionSettings& settings)
{
    RawConnection raw(settings);
    const std::string key = prepareHistory(raw);
    RegisterSession session(settings);
    // The reader's own statement, its value as text, over the raw C API.
    const std::string statement
        = "select h.id, h.changed_utc, h.db_user, h.os_user, h.computer, h.program_version, h.row_key, h.kind, "
          "h.restored_from, h.fio, v.column_name, v.old_value, v.new_value from kalvet_history h left join "
          "kalvet_history_values v on v.entry_id = h.id where h.row_key = cast(? as signed) "
          "order by h.changed_utc desc, h.id desc";
    std::size_t entries = 0, rows = 0;
    const PairedTimes times = timeInAlternation(
        state, [&] { entries = readRowHistory(session.SQLQuery2, key).size(); },
        [&] { rows = fetchPrepared(raw, statement, key).rows; });
    if (entries != kRowEntries || rows != 2 * kRowEntries)
        throw std::runtime_error("the history read " + std::to_string(entries) + " entries and " + std::to_string(rows)
                                 + " rows, not 1,000 and 2,000");
    setTimeCounters(state, times);
    addTimeSummary("open a row's history, 1,000 of 1,000,000 entries: reader vs raw", times, 1.5);
    addSummary({"open a row's history, 1,000 of 1,000,000 entries: reader vs 100 ms", times.oursMedian() * 1e3,
                kOpenBudgetMs, "ms", times.oursMedian() * 1e3 / kOpenBudgetMs, 1.0});
}

} // namespace

void registerHistoryBenchmarks(const std::optional<ConnectionSettings>& register100k,
                               const std::optional<ConnectionSettings>& register1m)
{
    if (register100k)
        addTimedBenchmark("History/Save/1000Rows/100k", 10, [settings = *register100k](benchmark::State& state) {
            compareSaveWithoutHistory(state, settings);
        });
    if (register1m)
        addTimedBenchmark("History/OpenRow/1000Of1M", 20,
                          [settings = *register1m](benchmark::State& state) { compareRowHistory(state, settings); });
}

} // namespace kalvet::bench
