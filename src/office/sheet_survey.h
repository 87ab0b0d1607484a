#pragma once

#include "office/sheet_reader.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace kalvet {

/// Where the export writes: row 1 columns 1..headerColumns, then rows 2..dataRows + 1 columns
/// 1..dataColumns.
struct WrittenArea {
    std::uint32_t headerColumns = 0;
    std::uint32_t dataRows = 0;
    std::uint32_t dataColumns = 0;

    bool coversData(std::uint32_t row, std::uint32_t column) const
    {
        return row >= 2 && row <= dataRows + 1 && column <= dataColumns;
    }
    bool covers(std::uint32_t row, std::uint32_t column) const
    {
        return row == 1 ? column <= headerColumns : row <= dataRows + 1 && column <= dataColumns;
    }
    std::uint32_t widestRow() const { return headerColumns > dataColumns ? headerColumns : dataColumns; }
};

/// What the filling needs to know about the template's worksheet before writing its rows.
struct SheetPlan {
    std::string head;   ///< the text before the rows, with a <dimension> that covers the result
    std::string prefix; ///< namespace prefix of the sheet's elements ("" or e.g. "x:")
    std::vector<std::optional<std::uint32_t>> columnStyles; ///< from <cols>, for columns 1..widestRow
    bool overwritesFormula = false;                         ///< a cell the export replaces holds a formula
    /// Every style a data cell may take from the template (0 for a cell without one); empty
    /// when there are no data cells.
    std::set<std::uint32_t> dataStyles;
    /// The text after the rows with the renamed sheet's references updated; empty when it has
    /// none and is copied as it is.
    std::optional<std::string> renamedRest;
};

/// The first sheet's old and new name, when it is renamed.
struct SheetRename {
    std::string oldName;
    std::string newName;
};

/// Reads the template's worksheet once, start to end, checking that it is well-formed, finding
/// the range its cells take and the formulas under the written area, and prepares the head.
/// Throws WorkbookFormatError when the sheet is damaged.
SheetPlan surveySheet(SheetReader reader, const std::string& partName, const WrittenArea& area,
                      const std::optional<SheetRename>& rename = std::nullopt);

} // namespace kalvet
