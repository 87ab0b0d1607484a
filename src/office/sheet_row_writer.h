#pragma once

#include "office/sheet_row.h"
#include "office/sheet_row_source.h"

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// Writes the <row> elements of the filled sheet: rows of cells, laid over the template's row
/// at the same place when there is one, and template rows copied as they are.
class SheetRowWriter {
public:
    /// `prefix` is the namespace prefix of the sheet's elements ("" or e.g. "x:").
    /// `columnStyles[c - 1]` is the style of column c from the sheet's <cols>, if it has one.
    /// `dateStyles` gives for a cell's style the one a date cell takes in its place (a cell
    /// without style has style 0).
    SheetRowWriter(std::string prefix, std::vector<std::optional<std::uint32_t>> columnStyles,
                   const std::map<std::uint32_t, std::uint32_t>& dateStyles = {});

    /// Appends row `rowNumber` with cells[i] in column i + 1: texts as inline strings, numbers
    /// and dates as numbers (an empty text gives an empty cell). Cells of `templateRow` in those
    /// columns are replaced, keeping their style (a date takes its date style); its other cells
    /// and its row settings stay. A new cell without a template cell takes the row's style,
    /// else its column's style.
    void writeFilledRow(std::string& out, std::uint32_t rowNumber, std::span<const CellValue> cells,
                        const SheetRow* templateRow);

    /// Appends a template row unchanged (adding the r attributes it leaves out, since the rows
    /// around it may have changed; and renaming the sheet in its formulas, see below).
    void copyRow(std::string& out, const SheetRow& row);

    /// The sheet was renamed: formulas of the template's cells that are kept name it anew.
    void setRenamedSheet(std::string oldName, std::string newName);

private:
    void writeCell(std::string& out, std::uint32_t column, std::string_view rowText, std::optional<std::uint32_t> style,
                   const CellValue& cell);
    void writeCellStart(std::string& out, std::uint32_t column, std::string_view rowText,
                        std::optional<std::uint32_t> style);
    std::uint32_t dateStyle(std::optional<std::uint32_t> style) const;
    void copyCell(std::string& out, const SheetRow& row, const SheetCell& cell);
    void writeRowStartTag(std::string& out, const SheetRow* templateRow, std::string_view rowText);
    std::optional<std::uint32_t> columnStyle(std::uint32_t column) const;
    const std::string& columnName(std::uint32_t column);

    std::string m_prefix;
    std::vector<std::optional<std::uint32_t>> m_columnStyles;
    std::vector<std::uint32_t> m_dateStyles; ///< index: a cell's style; kNoStyle where none is known
    std::vector<std::string> m_columnNames;  ///< cached letters, index column - 1
    std::string m_oldSheetName;              ///< empty when the sheet keeps its name
    std::string m_newSheetName;
};

} // namespace kalvet
