#pragma once

#include "office/data_row_feed.h"
#include "office/sheet_reader.h"
#include "office/sheet_row.h"
#include "office/sheet_row_source.h"
#include "office/sheet_row_writer.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace kalvet {

/// Produces the filled worksheet's XML piece by piece while it is being compressed: the
/// prepared head, then the rows in order (the header row and the data rows laid over the
/// template's rows at the same places, the template's other rows as they were), then the rest
/// of the template's sheet. Holds one template row and one data row at a time.
class SheetGenerator {
public:
    /// `rest`, when given, replaces the template's text after the rows.
    SheetGenerator(SheetReader reader, std::string head, SheetRowWriter writer, const std::vector<std::string>& header,
                   DataRowFeed& rows, ExportProgress progress, std::optional<std::string> rest = std::nullopt);

    /// Appends the next piece to `out`; false once the whole part has been produced.
    bool appendNextPiece(std::string& out);

private:
    enum class Stage { Head, Rows, Rest, Done };

    /// Reads the next template row into m_templateRow; false when there are none left.
    bool loadTemplateRow();
    void writeFilledRow(std::string& out, const SheetRow* templateRow);
    void reportProgress();

    SheetReader m_reader;
    std::string m_head;
    std::optional<std::string> m_rest;
    SheetRowWriter m_writer;
    std::vector<CellValue> m_header;
    DataRowFeed& m_rows;
    ExportProgress m_progress;

    Stage m_stage = Stage::Head;
    SheetRow m_templateRow;
    bool m_templateRowLoaded = false;
    bool m_templateDone = false;
    std::uint32_t m_previousTemplateRow = 0;
    std::uint32_t m_nextFilledRow = 1;
    std::uint32_t m_lastFilledRow;
    std::size_t m_dataRowsWritten = 0;
};

} // namespace kalvet
