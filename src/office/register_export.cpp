#include "office/register_export.h"

#include "data/field.h"
#include "data/query.h"
#include "office/template_export.h"

namespace kalvet {

namespace {

/// The dataset's rows in its order, fields from result position 2 on.
class DatasetRows final : public SheetRowSource {
public:
    explicit DatasetRows(Query& query) : m_query(query)
    {
        const int n = static_cast<int>(query.fieldCount());
        for (int position = 2; position <= n; ++position)
            m_fields.push_back(query.fieldByPosition(position));
        m_texts.resize(m_fields.size());
    }

    std::size_t rowCount() const override { return m_query.recordCount(); }

    bool nextRow(std::vector<std::string_view>& cells) override
    {
        if (m_row >= m_query.recordCount())
            return false;
        // Texts are handed on as they are stored; only numbers and dates are converted, each into
        // a buffer of its column.
        cells.resize(m_fields.size());
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            cells[i] = m_fields[i] ? m_query.textViewAt(m_row, *m_fields[i], m_texts[i]) : std::string_view();
        ++m_row;
        return true;
    }

private:
    Query& m_query;
    std::vector<const Field*> m_fields;
    std::vector<std::string> m_texts;
    std::size_t m_row = 0;
};

std::string inFolder(const std::string& folder, const char* name)
{
#ifdef _WIN32
    return folder + "\\" + name;
#else
    return folder + "/" + name;
#endif
}

} // namespace

const std::vector<std::string>& registerExportHeader()
{
    static const std::vector<std::string> header = {
        "ФИО", "Пол", "Дата рождения", "Месяц рождения", "Год рождения", "Место рождения",
        "Дата поступления", "Месяц поступления", "Год поступления", "Статус на момент поступления"};
    return header;
}

std::string exportRegister(Query& grid, const std::string& workingDir, const ExportProgress& progress)
{
    // Ends a pending edit, and refuses a closed query before any file is touched.
    grid.first();
    const std::string report = inFolder(workingDir, "REPORT.xlsx");
    DatasetRows rows(grid);
    exportToTemplate(inFolder(workingDir, "SPISO.xlsx"), report, "Export", registerExportHeader(), rows, progress);
    grid.last();
    return report;
}

} // namespace kalvet
