#pragma once

#include "office/sheet_row_source.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace kalvet {

/// Hands out the data rows of an export one at a time and holds the row source to its word:
/// as many rows as it announced, each as wide as the first. The first row is read at once, so
/// that the width is known before anything is written.
class DataRowFeed {
public:
    /// Throws std::runtime_error when the source announces rows and delivers none.
    explicit DataRowFeed(SheetRowSource& source);

    std::size_t rowCount() const { return m_rowCount; }
    std::uint32_t width() const { return static_cast<std::uint32_t>(m_width); }

    /// The bytes of text in the first row (0 without rows), for estimates.
    std::size_t firstRowTextBytes() const { return m_firstRowTextBytes; }

    /// The cells of the next row; the views stay valid until the next call. Throws
    /// std::runtime_error when the source ends early or the row has another width.
    std::span<const CellValue> next();

    /// Throws std::runtime_error when the source has more rows than it announced.
    void finish();

private:
    SheetRowSource& m_source;
    std::vector<CellValue> m_cells;
    std::size_t m_rowCount;
    std::size_t m_width = 0;
    std::size_t m_firstRowTextBytes = 0;
    std::size_t m_delivered = 0;
    bool m_firstPending = false;
};

} // namespace kalvet
