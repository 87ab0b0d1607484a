#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

inline constexpr std::uint32_t kMaxSheetRows = 1048576;
inline constexpr std::uint32_t kMaxSheetColumns = 16384;

/// A cell's place on a sheet, both counted from 1.
struct CellPosition {
    std::uint32_t row = 0;
    std::uint32_t column = 0;
};

/// Appends the letters of a column: 1 → "A", 27 → "AA", 16384 → "XFD".
void appendColumnName(std::string& out, std::uint32_t column);

/// Reads a cell reference such as "B12" (no '$'); nullopt when malformed or outside the sheet.
std::optional<CellPosition> parseCellReference(std::string_view text);

/// Reads a row number (decimal digits, 1 to kMaxSheetRows); nullopt otherwise.
std::optional<std::uint32_t> parseRowNumber(std::string_view text);

/// "A1" for a single cell, "A1:C3" for a range.
std::string rangeReference(CellPosition first, CellPosition last);

} // namespace kalvet
