#include "data/session/row_store.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace kalvet {

namespace {

// Blocks grow from small (a one-row look-up) to a megabyte (a register of a million rows).
constexpr std::size_t kFirstBlockSize = 64 << 10;
constexpr std::size_t kLargestBlockSize = 1 << 20;
constexpr std::uint32_t kNullBit = 0x80000000u;
constexpr std::uint32_t kOffsetMask = 0x7fffffffu;

} // namespace

void RowStore::reset(std::size_t columnCount, std::size_t keepBytes)
{
    m_columnCount = columnCount;
    m_rows.clear();
    std::size_t kept = 0, keptBytes = 0;
    while (kept < m_blocks.size() && keptBytes + m_blocks[kept].size <= keepBytes)
        keptBytes += m_blocks[kept++].size;
    m_blocks.resize(kept);
    m_current = 0;
    m_blockUsed = 0;
}

char* RowStore::allocate(std::size_t bytes)
{
    // Keep every row aligned for its offsets.
    bytes = (bytes + alignof(std::uint32_t) - 1) & ~(alignof(std::uint32_t) - 1);
    while (m_current < m_blocks.size() && m_blockUsed + bytes > m_blocks[m_current].size) {
        ++m_current;
        m_blockUsed = 0;
    }
    if (m_current >= m_blocks.size()) {
        m_current = m_blocks.size();
        std::size_t size = m_blocks.empty() ? kFirstBlockSize : std::min(m_blocks.back().size * 2, kLargestBlockSize);
        size = std::max(size, bytes);
        m_blocks.push_back({std::unique_ptr<char[]>(new char[size]), size});
        m_blockUsed = 0;
    }
    char* at = m_blocks[m_current].data.get() + m_blockUsed;
    m_blockUsed += bytes;
    return at;
}

void RowStore::append(const char* const* values, const unsigned long* lengths)
{
    std::size_t dataBytes = 0;
    for (std::size_t c = 0; c < m_columnCount; ++c)
        dataBytes += values[c] ? lengths[c] : 0;
    const std::size_t headerBytes = m_columnCount * sizeof(std::uint32_t);
    if (dataBytes > kOffsetMask)
        throw std::length_error("A row of the result is too large to keep.");

    char* block = allocate(headerBytes + dataBytes);
    auto* ends = reinterpret_cast<std::uint32_t*>(block);
    char* data = block + headerBytes;
    std::uint32_t offset = 0;
    for (std::size_t c = 0; c < m_columnCount; ++c) {
        if (values[c]) {
            std::memcpy(data + offset, values[c], lengths[c]);
            offset += static_cast<std::uint32_t>(lengths[c]);
            ends[c] = offset;
        } else {
            ends[c] = offset | kNullBit;
        }
    }
    m_rows.push_back(ends);
}

CellView RowStore::cell(StoredRow row, std::size_t column) const
{
    const std::uint32_t end = row[column];
    if (end & kNullBit)
        return {};
    const std::uint32_t begin = column == 0 ? 0 : (row[column - 1] & kOffsetMask);
    const char* data = reinterpret_cast<const char*>(row + m_columnCount);
    return {data + begin, end - begin, false};
}

bool RowStore::sameRow(StoredRow row, const RowStore& other, StoredRow otherRow) const
{
    if (m_columnCount != other.m_columnCount)
        return false;
    const std::size_t headerBytes = m_columnCount * sizeof(std::uint32_t);
    if (m_columnCount == 0)
        return true;
    if (std::memcmp(row, otherRow, headerBytes) != 0)
        return false;
    const std::size_t dataBytes = row[m_columnCount - 1] & kOffsetMask;
    return std::memcmp(row + m_columnCount, otherRow + m_columnCount, dataBytes) == 0;
}

} // namespace kalvet
