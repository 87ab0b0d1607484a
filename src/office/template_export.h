#pragma once

#include "office/sheet_row_source.h"

#include <string>
#include <vector>

namespace kalvet {

/// Makes the report at reportPath afresh from the template at templatePath: the first worksheet
/// renamed to sheetName, header texts into row 1 columns 1..n, data rows from row 2. The report
/// is written to a temporary file beside reportPath and put in its place only when complete, as
/// a new file (permissions from the umask; a symbolic link at reportPath is replaced, not
/// followed). Throws std::runtime_error with a message naming the file and the reason when the
/// template is missing or broken, or the report cannot be written or replaced (read-only, held
/// open); an earlier report is then left exactly as it was. Cells and rows the export does not
/// write keep their contents and formatting, and a written cell keeps the style of the cell it
/// replaces. Memory stays bounded whatever the number of rows: the sheet is produced while it is
/// compressed.
void exportToTemplate(const std::string& templatePath, const std::string& reportPath, const std::string& sheetName,
                      const std::vector<std::string>& header, SheetRowSource& rows,
                      const ExportProgress& progress = {});

} // namespace kalvet
