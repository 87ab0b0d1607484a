#pragma once

#include "office/sheet_row_source.h"

#include <string>
#include <vector>

namespace kalvet {

/// Copies templatePath over reportPath (outcome not examined, as the operator's workflow expects:
/// with the template missing an earlier report is reused), then fills the report: the first
/// worksheet renamed to sheetName, header texts into row 1 columns 1..n, data rows from row 2.
/// Throws std::runtime_error with a plain-words message when the report is missing or not a
/// readable workbook; on any failure the report file is left exactly as it was before filling.
void exportToTemplate(const std::string& templatePath, const std::string& reportPath,
                      const std::string& sheetName, const std::vector<std::string>& header,
                      SheetRowSource& rows, const ExportProgress& progress = {});

/// Fills the workbook at reportPath in place, as exportToTemplate does after its copy.
/// Every written cell is a text cell; cells and rows of the workbook that are not written keep
/// their contents and formatting, and a written cell keeps the style of the cell it replaces.
/// Memory stays bounded whatever the number of rows: the sheet is produced while it is
/// compressed. Throws std::runtime_error; the file is then unchanged.
void fillWorkbook(const std::string& reportPath, const std::string& sheetName,
                  const std::vector<std::string>& header, SheetRowSource& rows,
                  const ExportProgress& progress = {});

} // namespace kalvet
