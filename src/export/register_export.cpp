#include "export/register_export.h"

#include "base/working_files.h"
#include "data/dataset/date_format.h"
#include "data/dataset/field.h"
#include "data/dataset/query.h"
#include "data/dataset/register_table.h"
#include "office/template_export.h"
#include "platform/file_operations.h"

#include <charconv>
#include <cmath>

namespace kalvet {

namespace {

/// 1 March 1900: spreadsheet programs count the days before it differently (Excel takes 1900
/// for a leap year), so earlier dates go to the sheet as texts.
constexpr Date kFirstSerialDate{1900, 3, 1};

bool isBefore(const Date& a, const Date& b)
{
    return a.year != b.year ? a.year < b.year : a.month != b.month ? a.month < b.month : a.day < b.day;
}

/// The dataset's rows in its order, the register's columns after the key: integers as numbers,
/// dates as serial days, everything else as its text form.
class DatasetRows final : public SheetRowSource {
public:
    explicit DatasetRows(Query& query) : m_query(query)
    {
        for (const std::string& name : register_table::dataColumnNames())
            m_fields.push_back(query.findField(name));
        m_texts.resize(m_fields.size());
    }

    std::size_t rowCount() const override { return m_query.recordCount(); }

    bool nextRow(std::vector<CellValue>& cells) override
    {
        if (m_row >= m_query.recordCount())
            return false;
        // Texts and integers are handed on as they are stored; dates and other values are
        // converted, each into a buffer of its column.
        cells.resize(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            cells[i] = m_fields[i] ? cellOf(*m_fields[i], m_texts[i]) : CellValue();
        ++m_row;
        return true;
    }

private:
    CellValue cellOf(const Field& field, std::string& scratch) const
    {
        switch (field.kind()) {
        case FieldKind::Int32:
        case FieldKind::Int64: {
            const CellView cell = m_query.cellAt(m_row, static_cast<std::size_t>(field.column()));
            return CellValue(cell.null ? std::string_view() : cell.text(), CellType::Number);
        }
        case FieldKind::Date: {
            const CellView cell = m_query.cellAt(m_row, static_cast<std::size_t>(field.column()));
            if (cell.null)
                return CellValue();
            const std::optional<DateTime> value = parseSqlDateTime(cell.text());
            if (value && !isBefore(value->date, kFirstSerialDate)) {
                const auto day = static_cast<long>(std::floor(toDateTimeNumber(DateTime{value->date})));
                char digits[24];
                const auto [end, error] = std::to_chars(digits, digits + sizeof digits, day);
                scratch.assign(digits, end);
                return CellValue(scratch, CellType::Date);
            }
            // A zero date or one before March 1900: its text form, as the grid shows it.
            return CellValue(m_query.textViewAt(m_row, field, scratch));
        }
        default: return CellValue(m_query.textViewAt(m_row, field, scratch));
        }
    }

    Query& m_query;
    std::vector<const Field*> m_fields;
    std::vector<std::string> m_texts;
    std::size_t m_row = 0;
};

} // namespace

const std::vector<std::string>& registerExportHeader()
{
    static const std::vector<std::string> header = {"ФИО",
                                                    "Пол",
                                                    "Дата рождения",
                                                    "Месяц рождения",
                                                    "Год рождения",
                                                    "Место рождения",
                                                    "Дата поступления",
                                                    "Месяц поступления",
                                                    "Год поступления",
                                                    "Статус на момент поступления"};
    return header;
}

std::string exportRegister(Query& grid, const std::string& workingDir, const ExportProgress& progress)
{
    // Ends a pending edit, and refuses a closed query before any file is touched.
    grid.first();
    const std::string report = file_operations::pathInFolder(workingDir, working_files::kReport);
    DatasetRows rows(grid);
    exportToTemplate(file_operations::pathInFolder(workingDir, working_files::kReportTemplate), report, "Export",
                     registerExportHeader(), rows, progress);
    grid.last();
    return report;
}

} // namespace kalvet
