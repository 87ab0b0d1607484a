#pragma once

#include <cstddef>
#include <functional>
#include <string_view>
#include <vector>

namespace kalvet {

/// The rows to write below the header, one call per sheet row, in order.
class SheetRowSource {
public:
    virtual ~SheetRowSource() = default;

    /// Number of rows that will be delivered (for progress). The export holds the source to it:
    /// the sheet's used range is written before the rows.
    virtual std::size_t rowCount() const = 0;

    /// Fills `cells` with the texts of the next row (cell i goes to sheet column i + 1);
    /// returns false when there are no more rows. The views stay valid until the next call.
    /// Every row has as many cells as the first one.
    virtual bool nextRow(std::vector<std::string_view>& cells) = 0;
};

/// Told how far the export has come: at the start, at least every few thousand rows, and at
/// the end.
using ExportProgress = std::function<void(std::size_t rowsWritten, std::size_t rowCount)>;

} // namespace kalvet
