/*
 * Merges two rising sequences of rows, the template's and the filled ones, into one sheet part,
 * one piece per call of appendNextPiece. The stage only moves forward, from head to rows to rest.
 * In the rows stage loadTemplateRow keeps one template row waiting until its number is due, while
 * writeFilledRow makes the header or the next data row. The feed is held by reference, so it must
 * outlive the generator.
 */
#include "office/sheet_generator.h"

#include <utility>

namespace kalvet {

namespace {

constexpr std::size_t kProgressInterval = 1000;

} // namespace

// The header takes row 1, so 3 data rows fill rows 1 to 4, and with no data the header alone is
// written.
SheetGenerator::SheetGenerator(SheetReader reader, std::string head, SheetRowWriter writer,
                               const std::vector<std::string>& header, DataRowFeed& rows, ExportProgress progress,
                               std::optional<std::string> rest)
    : m_reader(std::move(reader)), m_head(std::move(head)), m_rest(std::move(rest)), m_writer(std::move(writer)),
      m_header(header.begin(), header.end()), m_rows(rows), m_progress(std::move(progress)),
      m_lastFilledRow(static_cast<std::uint32_t>(rows.rowCount() + 1))
{}

bool SheetGenerator::loadTemplateRow()
{
    // A row not yet used stays loaded: asking the reader again would skip it and end the validity
    // of the text it was parsed from.
    if (m_templateRowLoaded)
        return true;
    if (m_templateDone)
        return false;
    const std::optional<std::string_view> xml = m_reader.nextRow();
    if (!xml) {
        m_templateDone = true;
        return false;
    }
    parseSheetRow(*xml, m_previousTemplateRow, m_templateRow);
    m_previousTemplateRow = m_templateRow.number;
    m_templateRowLoaded = true;
    return true;
}

void SheetGenerator::reportProgress()
{
    if (m_progress)
        m_progress(m_dataRowsWritten, m_rows.rowCount());
}

void SheetGenerator::writeFilledRow(std::string& out, const SheetRow* templateRow)
{
    if (m_nextFilledRow == 1) {
        m_writer.writeFilledRow(out, 1, m_header, templateRow);
    } else {
        m_writer.writeFilledRow(out, m_nextFilledRow, m_rows.next(), templateRow);
        ++m_dataRowsWritten;
        if (m_dataRowsWritten % kProgressInterval == 0)
            reportProgress();
    }
    ++m_nextFilledRow;
}

bool SheetGenerator::appendNextPiece(std::string& out)
{
    switch (m_stage) {
    case Stage::Head:
        out += m_head;
        m_stage = Stage::Rows;
        reportProgress();
        return true;
    case Stage::Rows: {
        const bool filling = m_nextFilledRow <= m_lastFilledRow;
        if (loadTemplateRow()) {
            // With filled row 2 next and the template at row 5, rows 2 to 4 are written without a
            // template row while row 5 waits, then row 5 is laid over it. Template rows past the
            // last filled one are copied.
            if (!filling || m_templateRow.number < m_nextFilledRow) {
                m_writer.copyRow(out, m_templateRow);
                m_templateRowLoaded = false;
            } else if (m_templateRow.number == m_nextFilledRow) {
                writeFilledRow(out, &m_templateRow);
                m_templateRowLoaded = false;
            } else {
                writeFilledRow(out, nullptr);
            }
            return true;
        }
        if (filling) {
            writeFilledRow(out, nullptr);
            return true;
        }
        // Reached when both sequences have run out. The end tag repeats the name the reader found,
        // so a prefixed start tag is closed by its own name.
        m_rows.finish();
        reportProgress();
        out += "</";
        out += m_reader.sheetDataName();
        out += '>';
        m_stage = Stage::Rest;
        return true;
    }
    case Stage::Rest: {
        if (m_rest) {
            out += *m_rest;
            m_stage = Stage::Done;
            return true;
        }
        const std::string_view piece = m_reader.nextRestPiece();
        if (piece.empty()) {
            m_stage = Stage::Done;
            return false;
        }
        out += piece;
        return true;
    }
    case Stage::Done: break;
    }
    return false;
}

} // namespace kalvet
