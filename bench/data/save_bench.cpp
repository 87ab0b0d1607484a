// Saving 1,000 changed rows: the grid query's cached edits applied (with the check of every row
// against the server's current one, under a row lock) and the transaction committed, against
// 1,000 executions of the same prepared UPDATE over the raw C API in one transaction and a commit. Both sides bind all
// 44 values of a row as text, and every run changes every row (a contract number that flips between two endings of the
// same length), so each run does the same work on the server.

#include "bench_program.h"
#include "comparison.h"
#include "data_benchmarks.h"
#include "paired_timing.h"
#include "raw_client.h"

#include "data/dataset/field.h"
#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/save/save.h"
#include "data/save/save_changes.h"
#include "data/session/sql_placeholders.h"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

namespace kalvet::bench {

namespace {

constexpr std::size_t kChangedRows = 1000;
constexpr const char* kEditedField = "DOGOVOR_N";
constexpr double kTimeTarget = 1.2;

/// The other of two contract numbers of equal length, so that a write always changes the row.
std::string flippedContract(const std::optional<std::string>& current, const std::string& key)
{
    const std::string base = "Договор " + key + "/";
    const bool endsWithA = current && current->ends_with("А");
    return base + (endsWithA ? "Б" : "А");
}

/// The column's position in "select *", which gives the columns in the register's field order.
std::size_t columnOf(std::string_view name)
{
    const auto& fields = register_table::fields();
    const auto found = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == name; });
    if (found == fields.end())
        throw std::logic_error("the register has no column " + std::string(name));
    return static_cast<std::size_t>(found - fields.begin());
}

/// The rows the baseline writes, each held as the values of the update's `?` markers in order.
class BaselineRows {
public:
    BaselineRows(RawConnection& raw, const PlaceholderStatement& update, const std::string& select)
    {
        for (const std::string& name : update.markerNames)
            m_columns.push_back(columnOf(name));
        const std::size_t edited = columnOf(kEditedField);
        m_editedMarker
            = static_cast<std::size_t>(std::find(m_columns.begin(), m_columns.end(), edited) - m_columns.begin());
        m_keyMarker = static_cast<std::size_t>(
            std::find(m_columns.begin(), m_columns.end(), columnOf(register_table::kKeyField)) - m_columns.begin());
        for (const RawRow& row : raw.rows(select)) {
            RawRow values;
            for (std::size_t column : m_columns)
                values.push_back(row.at(column));
            m_rows.push_back(std::move(values));
        }
    }

    std::vector<RawRow>& rows() { return m_rows; }
    void flipEditedValues()
    {
        for (RawRow& values : m_rows)
            values[m_editedMarker] = flippedContract(values[m_editedMarker], *values[m_keyMarker]);
    }
    std::size_t markerCount() const { return m_columns.size(); }

    /// Throws unless the table holds the values last written.
    void checkStored(RawConnection& raw, const std::string& select) const
    {
        const std::vector<RawRow> stored = raw.rows(select);
        const std::size_t edited = m_columns[m_editedMarker];
        for (std::size_t i = 0; i < m_rows.size(); ++i) {
            if (i >= stored.size() || stored[i][edited] != m_rows[i][m_editedMarker])
                throw std::runtime_error("row " + *m_rows[i][m_keyMarker]
                                         + " does not hold the value the baseline saved");
        }
    }

private:
    std::vector<std::size_t> m_columns; ///< result column of each marker
    std::size_t m_editedMarker = 0, m_keyMarker = 0;
    std::vector<RawRow> m_rows;
};

} // namespace

std::string savedRowsSelect(int block)
{
    // Rows without a branch code are left out, as the grid refuses to post them.
    const std::string count = std::to_string(kChangedRows);
    return "select * from spisok where FILIAL is not null order by PR_KEY limit " + std::to_string(block * kChangedRows)
        + ", " + count;
}

/// Opens the grid query on the given rows and edits one text field in each, as the operator
/// would in the grid. Returns the values written, by key.
std::vector<std::pair<std::string, std::string>> editRows(Query& grid, const std::string& select)
{
    grid.close();
    grid.setSql(select);
    grid.open();
    Field& key = grid.fieldByName(register_table::kKeyField);
    Field& contract = grid.fieldByName(kEditedField);
    std::vector<std::pair<std::string, std::string>> written;
    for (std::size_t row = 0; row < grid.recordCount(); ++row) {
        grid.moveTo(row);
        grid.edit();
        const std::string value = flippedContract(contract.asText(), key.asText());
        contract.setAsText(value);
        grid.post();
        written.emplace_back(key.asText(), value);
    }
    if (grid.pendingChangeCount() != kChangedRows)
        throw std::runtime_error("the grid query holds " + std::to_string(grid.pendingChangeCount()) + " changes, not "
                                 + std::to_string(kChangedRows));
    return written;
}

void TimedSave::edit()
{
    editRows(m_session.SQLQuery1, savedRowsSelect(0));
}

void TimedSave::save()
{
    saveChanges(m_session.SQLQuery1, m_session.SQLTransaction1);
    if (m_session.SQLQuery1.pendingChangeCount() != 0)
        throw std::runtime_error("the save left changes pending");
}

void compareSave(benchmark::State& state, const ConnectionSettings& settings, const std::string& label, double target)
{
    RegisterSession session(settings);
    Query& grid = session.SQLQuery1;
    RawConnection raw(settings);

    // The program saves the first 1,000 rows by key, the baseline the next 1,000.
    const std::string count = std::to_string(kChangedRows);
    const std::string oursSelect = savedRowsSelect(0);
    const std::string baselineSelect = savedRowsSelect(1);
    const PlaceholderStatement update = parsePlaceholders(register_table::updateStatement());
    BaselineRows baseline(raw, update, baselineSelect);
    if (baseline.rows().size() != kChangedRows)
        throw std::runtime_error("the register holds fewer than 2,000 rows: load it first");

    std::vector<std::pair<std::string, std::string>> oursWritten;
    const PairedTimes times = timeInAlternation(
        state,
        [&] {
            // Not measured: the operator's edits, and the baseline's values and transaction.
            oursWritten = editRows(grid, oursSelect);
            baseline.flipEditedValues();
            raw.execute("START TRANSACTION");
        },
        [&] {
            grid.finishEdit();
            Save(grid.changes(), session.SQLTransaction1).run();
        },
        [&] {
            PreparedWrite write(raw, update.sql);
            for (const RawRow& values : baseline.rows())
                write.execute(values);
            raw.execute("COMMIT");
        });

    // Both sides' writes reached the table.
    const auto stored
        = raw.rows("select PR_KEY, DOGOVOR_N from spisok where FILIAL is not null order by PR_KEY limit " + count);
    for (std::size_t i = 0; i < oursWritten.size(); ++i) {
        if (i >= stored.size() || stored[i][0] != oursWritten[i].first || stored[i][1] != oursWritten[i].second)
            throw std::runtime_error("row " + oursWritten[i].first + " does not hold the value the program saved");
    }
    baseline.checkStored(raw, baselineSelect);

    state.counters["rows"] = static_cast<double>(kChangedRows);
    state.counters["params"] = static_cast<double>(baseline.markerCount());
    setTimeCounters(state, times);
    setCpuCounters(state, times);
    addTimeSummary(label, times, target);
}

void registerSaveBenchmarks(const std::optional<ConnectionSettings>& register100k)
{
    if (!register100k)
        return;
    addTimedBenchmark("Save/1000Rows/100k", 10, [settings = *register100k](benchmark::State& state) {
        compareSave(state, settings, "save 1,000 changed rows, 100k", kTimeTarget);
    });
}

} // namespace kalvet::bench
