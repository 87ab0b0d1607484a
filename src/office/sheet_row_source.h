#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// How a written cell holds its value.
enum class CellType : std::uint8_t {
    Text,   ///< a text, exactly as given, even when it looks like a number or a date
    Number, ///< a decimal number ("-12", "2026"); a text that is not one is written as text
    Date,   ///< a day as its serial number (days since 30 December 1899), shown as dd.mm.yyyy
};

/// One cell of a row to write; an empty text gives an empty cell whatever the type.
struct CellValue {
    std::string_view text;
    CellType type = CellType::Text;

    CellValue() = default;
    CellValue(std::string_view value, CellType valueType = CellType::Text) : text(value), type(valueType) {}
    CellValue(const char* value) : text(value) {}
    CellValue(const std::string& value) : text(value) {}
};

/// The rows to write below the header, one call per sheet row, in order.
class SheetRowSource {
public:
    virtual ~SheetRowSource() = default;

    /// Number of rows that will be delivered (for progress). The export holds the source to it:
    /// the sheet's used range is written before the rows.
    virtual std::size_t rowCount() const = 0;

    /// Fills `cells` with the next row (cell i goes to sheet column i + 1); returns false when
    /// there are no more rows. The views stay valid until the next call. Every row has as many
    /// cells as the first one.
    virtual bool nextRow(std::vector<CellValue>& cells) = 0;
};

/// Told how far the export has come: at the start, at least every few thousand rows, and at
/// the end.
using ExportProgress = std::function<void(std::size_t rowsWritten, std::size_t rowCount)>;

} // namespace kalvet
