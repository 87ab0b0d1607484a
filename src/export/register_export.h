#pragma once

#include "office/sheet_row_source.h"

#include <string>

namespace kalvet {

class Query;

/// The texts of the header row of the export, columns 1 to 10.
const std::vector<std::string>& registerExportHeader();

/// "Экспорт в EXCEL": the rows of the grid query go into "REPORT.xlsx", made afresh from the
/// template "SPISO.xlsx", both in workingDir. The first worksheet is named "Export"; row 1 gets
/// the header, then one sheet row per dataset row in its order, sheet column c holding the text
/// of the field at result position c + 1 (the key is never written). A pending edit is ended
/// first (posted or cancelled), and a closed query fails before any file is touched. Afterwards
/// the query stands on its last row. Returns the report's path.
std::string exportRegister(Query& grid, const std::string& workingDir, const ExportProgress& progress = {});

} // namespace kalvet
