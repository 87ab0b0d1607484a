#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace kalvet {

/// Where the layout file puts what it reads: the grid's columns, addressed by position in the
/// grid's current column order.
class GridColumnSink {
public:
    virtual ~GridColumnSink() = default;
    virtual int columnCount() const = 0;
    virtual void setColumnWidth(int position, int width) = 0; // a negative width means "default width"
    virtual void setColumnTitle(int position, const std::string& title) = 0;
};

/// The layout file cannot be opened or read. "File not found" for a missing file; for a folder,
/// a named pipe or a device the message names the file and what it is; also a file larger than
/// kMaxLayoutFileBytes.
class GridLayoutFileError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

/// A width line is not an integer: `"<line>" is an invalid integer`.
class GridLayoutWidthError : public std::runtime_error {
public:
    explicit GridLayoutWidthError(const std::string& lineText);
};

/// The file has more line pairs than the grid has columns: "List index (<position>) out of bounds".
class GridLayoutIndexError : public std::runtime_error {
public:
    explicit GridLayoutIndexError(int position);
    int position() const { return m_position; }

private:
    int m_position;
};

/// A line longer than kMaxLayoutLineBytes; keeps a huge or binary file from filling the memory.
class GridLayoutLineTooLongError : public std::runtime_error {
public:
    explicit GridLayoutLineTooLongError(std::size_t lineNumber);
};

/// The longest line the layout file may have, line end excluded.
inline constexpr std::size_t kMaxLayoutLineBytes = 65536;

/// The largest layout file read; a real one, 43 pairs of lines, is about a kilobyte.
inline constexpr std::size_t kMaxLayoutFileBytes = 1 << 20;

/// Applies layout-file content pair by pair to the sink; throws on the first invalid pair, leaving
/// the columns already set in place. A UTF-8 byte order mark at the very start is skipped.
void applyGridLayout(std::string_view content, GridColumnSink& sink);

/// Reads the file at path (the caller passes "tablica.txt", relative to the working directory)
/// and applies it. Only a regular file (or a link to one) is read, never a pipe or a device that
/// could keep the window waiting or never end. The file is closed on every way out.
void loadGridLayoutFile(const std::string& path, GridColumnSink& sink);

/// Parses one width line with the width syntax; std::nullopt when invalid.
/// Hexadecimal, binary and octal digits give a 32-bit pattern read as two's complement
/// ("$FFFFFFFF" is -1); decimal values must lie in the int32_t range.
std::optional<int32_t> parseLayoutWidth(std::string_view text);

} // namespace kalvet
