#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// One value of a row as the server wrote it in text form; no data for NULL.
struct CellView {
    const char* data = nullptr;
    std::uint32_t size = 0;
    bool null = true;

    std::string_view text() const { return {data ? data : "", size}; }
};

/// A row in a RowStore: a block of end offsets (the top bit marks NULL) followed by the bytes.
using StoredRow = const std::uint32_t*;

/// The rows of a result, packed in large blocks: a few bytes per value beyond the value itself,
/// and one allocation per megabyte rather than one per value.
class RowStore {
public:
    RowStore() = default;
    RowStore(RowStore&&) noexcept = default;
    RowStore& operator=(RowStore&&) noexcept = default;

    std::size_t columnCount() const { return m_columnCount; }
    std::size_t size() const { return m_rows.size(); }

    /// Empties the store for a result of columnCount columns, keeping up to keepBytes of its
    /// blocks for the rows to come, so that reopening a query does not fetch fresh memory.
    void reset(std::size_t columnCount, std::size_t keepBytes = 64u << 20);

    /// Appends a row; values[i] is nullptr for NULL.
    void append(const char* const* values, const unsigned long* lengths);

    StoredRow row(std::size_t index) const { return m_rows[index]; }
    CellView cell(StoredRow row, std::size_t column) const;
    /// Whether a row of this store and a row of another with as many columns hold the same
    /// values, byte for byte, NULLs alike: one comparison of their packed forms.
    bool sameRow(StoredRow row, const RowStore& other, StoredRow otherRow) const;

private:
    char* allocate(std::size_t bytes);

    std::size_t m_columnCount = 0;
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t size;
    };

    std::vector<StoredRow> m_rows;
    std::vector<Block> m_blocks;
    std::size_t m_current = 0;   ///< the block being filled
    std::size_t m_blockUsed = 0; ///< bytes used of it
};

/// The values of a row that was changed or inserted, one optional text per result column.
using RecordValues = std::vector<std::optional<std::string>>;

inline CellView cellOf(const RecordValues& values, std::size_t column)
{
    const std::optional<std::string>& v = values[column];
    if (!v)
        return {};
    return {v->data(), static_cast<std::uint32_t>(v->size()), false};
}

} // namespace kalvet
