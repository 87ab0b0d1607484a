#pragma once

#include "office/sheet_row_source.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet::bench {

inline constexpr std::size_t kRegisterColumns = 43;

/// Register rows made up on the fly: values of the kind and length the 43 exported columns hold
/// (names, integers, dates as serial days, document numbers, long remarks, some empty), the same
/// for the same row number. Only one row is held at a time.
class RegisterRows final : public SheetRowSource {
public:
    explicit RegisterRows(std::size_t rowCount);

    std::size_t rowCount() const override { return m_rowCount; }
    bool nextRow(std::vector<CellValue>& cells) override;

    /// Makes up the values of row `row` into `texts` (43 of them), as texts of typeOf(column).
    static void makeRow(std::size_t row, std::vector<std::string>& texts);

    /// The six integer columns are numbers, the two date columns dates, the rest texts.
    static CellType typeOf(std::size_t column);

private:
    std::size_t m_rowCount;
    std::size_t m_next = 0;
    std::vector<std::string> m_texts;
};

} // namespace kalvet::bench
