#include "office/data_row_feed.h"

#include <stdexcept>
#include <string>

namespace kalvet {

namespace {

[[noreturn]] void countMismatch(std::size_t announced, const std::string& what)
{
    throw std::runtime_error("Источник строк отчета объявил " + std::to_string(announced) + " строк, но " + what + ".");
}

} // namespace

DataRowFeed::DataRowFeed(SheetRowSource& source) : m_source(source), m_rowCount(source.rowCount())
{
    if (m_rowCount == 0)
        return;
    if (!m_source.nextRow(m_cells))
        countMismatch(m_rowCount, "не выдал ни одной");
    m_width = m_cells.size();
    for (const CellValue& cell : m_cells)
        m_firstRowTextBytes += cell.text.size();
    m_firstPending = true;
}

std::span<const CellValue> DataRowFeed::next()
{
    if (m_firstPending) {
        m_firstPending = false;
    } else {
        if (!m_source.nextRow(m_cells))
            countMismatch(m_rowCount, "выдал только " + std::to_string(m_delivered));
        if (m_cells.size() != m_width) {
            throw std::runtime_error("Строка отчета " + std::to_string(m_delivered + 1) + " содержит "
                                     + std::to_string(m_cells.size()) + " ячеек вместо " + std::to_string(m_width)
                                     + ".");
        }
    }
    ++m_delivered;
    return m_cells;
}

void DataRowFeed::finish()
{
    std::vector<CellValue> extra;
    if (m_delivered == m_rowCount && m_source.nextRow(extra))
        countMismatch(m_rowCount, "выдал больше");
}

} // namespace kalvet
