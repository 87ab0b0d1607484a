#pragma once

#include "office/sheet_row_source.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kalvet {

/// The largest template read, the largest worksheet the template reader takes
/// (kMaxSheetPartBytes): no real template comes near it.
inline constexpr std::uint64_t kMaxTemplateBytes = 256ull << 20;

/// Makes the report at reportPath afresh from the template at templatePath: the first worksheet
/// renamed to sheetName, header texts into row 1 columns 1..n, data rows from row 2. The report
/// is written to a temporary file beside reportPath and put in its place only when complete, as
/// a new file that only its owner may read and write on POSIX systems (0600, whatever the umask;
/// on Windows the folder's permissions are inherited; a symbolic link at reportPath is replaced,
/// not followed). The template must be a regular file (or a link to one) of at most
/// kMaxTemplateBytes. Throws std::runtime_error with a message naming the file and the reason
/// when the template is missing, broken, too large or no file at all (a folder, a named pipe, a
/// device), or the report cannot be written or replaced (read-only, held open, not a file); an
/// earlier report is then left exactly as it was, and the temporary files are removed. Those
/// left by an export that was killed are removed by the next one. Cells and rows the export does not
/// write keep their contents and formatting, and a written cell keeps the style of the cell it
/// replaces. Memory stays bounded whatever the number of rows: the sheet is produced while it is
/// compressed.
void exportToTemplate(const std::string& templatePath, const std::string& reportPath, const std::string& sheetName,
                      const std::vector<std::string>& header, SheetRowSource& rows,
                      const ExportProgress& progress = {});

} // namespace kalvet
