#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace kalvet {

/// One <c> of a template row, located in the row's text.
struct SheetCell {
    std::uint32_t column = 0;
    std::optional<std::uint32_t> style; ///< the s attribute
    bool hasFormula = false;
    bool hasReference = false; ///< written with an r attribute
    std::size_t begin = 0;     ///< offset of '<' in the row's text
    std::size_t end = 0;       ///< offset just past the element
    std::size_t nameEnd = 0;   ///< offset just past the element name
};

/// One <row> element of a worksheet, parsed only as far as merging needs: its number, style and
/// the places of its cells. Views point into the row's text.
struct SheetRow {
    std::string_view xml;
    std::uint32_t number = 0;
    bool hasReference = false;          ///< written with an r attribute
    std::size_t nameEnd = 0;            ///< offset just past "<row"
    std::string_view attributes;        ///< raw attribute text of the start tag
    std::optional<std::uint32_t> style; ///< style for its cells (s with customFormat)
    std::vector<SheetCell> cells;       ///< in column order
    std::string_view trailing;          ///< what follows the last cell inside the row (extLst)
};

/// Parses a <row> element into `row` (reusing its storage). A row without r follows
/// `previousRow`; cells without r follow the cell before. Throws WorkbookFormatError when the
/// row is malformed or its cells are out of order.
void parseSheetRow(std::string_view xml, std::uint32_t previousRow, SheetRow& row);

} // namespace kalvet
