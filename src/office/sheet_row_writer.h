#pragma once

#include "office/sheet_row.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// Writes the <row> elements of the filled sheet: rows of texts, laid over the template's row
/// at the same place when there is one, and template rows copied as they are.
class SheetRowWriter {
public:
    /// `prefix` is the namespace prefix of the sheet's elements ("" or e.g. "x:").
    /// `columnStyles[c - 1]` is the style of column c from the sheet's <cols>, if it has one.
    SheetRowWriter(std::string prefix, std::vector<std::optional<std::uint32_t>> columnStyles);

    /// Appends row `rowNumber` with texts[i] in column i + 1, as inline strings (an empty text
    /// gives an empty cell). Cells of `templateRow` in those columns are replaced, keeping their
    /// style; its other cells and its row settings stay. A new cell without a template cell
    /// takes the row's style, else its column's style.
    void writeFilledRow(std::string& out, std::uint32_t rowNumber,
                        std::span<const std::string_view> texts, const SheetRow* templateRow);

    /// Appends a template row unchanged (adding the r attributes it leaves out, since the rows
    /// around it may have changed).
    void copyRow(std::string& out, const SheetRow& row);

private:
    void writeTextCell(std::string& out, std::uint32_t column, std::string_view rowText,
                       std::optional<std::uint32_t> style, std::string_view text);
    void copyCell(std::string& out, const SheetRow& row, const SheetCell& cell);
    void writeRowStartTag(std::string& out, const SheetRow* templateRow, std::string_view rowText);
    std::optional<std::uint32_t> columnStyle(std::uint32_t column) const;
    const std::string& columnName(std::uint32_t column);

    std::string m_prefix;
    std::vector<std::optional<std::uint32_t>> m_columnStyles;
    std::vector<std::string> m_columnNames; ///< cached letters, index column - 1
};

} // namespace kalvet
