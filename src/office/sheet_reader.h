#pragma once

#include "office/zip_archive.h"

#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

/// Reads a worksheet part as three stretches, holding no more than one row at a time:
/// the head (everything up to and including the <sheetData> start tag), the <row> elements one
/// by one, and the rest after the sheetData element.
class SheetReader {
public:
    /// Reads up to the rows. Throws WorkbookFormatError when the part is not a worksheet.
    explicit SheetReader(ZipEntryReader entry);

    /// The text before the rows, ending with the sheetData start tag; an empty <sheetData/> is
    /// given as a start tag, the rows being written into it.
    const std::string& head() const { return m_head; }

    /// Qualified name of the sheetData element ("sheetData", or "x:sheetData" in files that
    /// prefix the spreadsheet namespace); the rows' elements carry the same prefix.
    const std::string& sheetDataName() const { return m_sheetDataName; }

    /// The next <row> element, or nullopt after the last one. The view stays valid until the
    /// next call. Throws WorkbookFormatError when sheetData holds anything but rows.
    std::optional<std::string_view> nextRow();

    /// After the rows: the next piece of the text that follows the sheetData element; empty at
    /// the end of the part.
    std::string_view nextRestPiece();

private:
    /// Reads more of the entry into the buffer; false at the end of the entry.
    bool fill();
    void readHead();
    /// Offset just past the element starting with `start`; nullopt when the buffer ends first.
    std::optional<std::size_t> elementEnd(std::size_t start) const;

    ZipEntryReader m_entry;
    std::string m_buffer;
    std::size_t m_position = 0; ///< start of the unread part of m_buffer
    bool m_entryDone = false;
    bool m_rowsDone = false;
    std::string m_head;
    std::string m_sheetDataName;
};

} // namespace kalvet
