#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

/// Sheet names inside formulas, as spreadsheet programs write them: Лист1!A1, 'Лист 1'!A1,
/// 'O''Brien'!A1, and the ranges of sheets Лист1:Лист3!A1.

/// A sheet name folded for comparison: sheet names are equal without regard to the case of
/// Latin and Cyrillic letters. Invalid UTF-8 bytes count as one character each.
std::u32string foldedName(std::string_view name);

/// The name as a formula writes it before "!": as it is when it needs no quotes, else quoted
/// with its apostrophes doubled.
std::string formulaSheetName(std::string_view name);

/// The formula with every reference to the sheet `oldName` naming `newName` instead, as a
/// spreadsheet program rewrites formulas when a sheet is renamed; nullopt when it has none.
/// Texts in double quotes and references into other workbooks ([1]Лист1!A1) are left alone.
std::optional<std::string> renameSheetInFormula(std::string_view formula, std::string_view oldName,
                                                std::string_view newName);

/// Markup of a worksheet (a cell, or the part after the rows) with the references to `oldName`
/// renamed in its formulas (<f>, <formula>, <formula1>, <formula2>) and hyperlink locations;
/// nullopt when nothing refers to the sheet. Throws WorkbookFormatError for malformed markup.
std::optional<std::string> renameSheetInMarkup(std::string_view xml, std::string_view oldName,
                                               std::string_view newName);

} // namespace kalvet
