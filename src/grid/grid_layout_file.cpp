#include "grid/grid_layout_file.h"

#include "base/utf8.h"
#include "platform/read_only_file.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <system_error>
#include <utility>

namespace kalvet {

GridLayoutWidthError::GridLayoutWidthError(const std::string& lineText)
    : std::runtime_error('"' + lineText + "\" is an invalid integer")
{}

GridLayoutIndexError::GridLayoutIndexError(int position)
    : std::runtime_error("List index (" + std::to_string(position) + ") out of bounds"), m_position(position)
{}

GridLayoutLineTooLongError::GridLayoutLineTooLongError(std::size_t lineNumber)
    : std::runtime_error("Line " + std::to_string(lineNumber) + " of the layout file is longer than "
                         + std::to_string(kMaxLayoutLineBytes) + " bytes")
{}

namespace {

constexpr char kEndOfFileMark = 26; // Ctrl-Z: nothing after it is read

/// Hands out the bytes of the layout, a block at a time; 0 when there are no more.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::size_t read(char* buffer, std::size_t capacity) = 0;
};

class MemorySource final : public ByteSource {
public:
    explicit MemorySource(std::string_view content) : m_rest(content) {}

    std::size_t read(char* buffer, std::size_t capacity) override
    {
        const std::size_t count = std::min(capacity, m_rest.size());
        std::memcpy(buffer, m_rest.data(), count);
        m_rest.remove_prefix(count);
        return count;
    }

private:
    std::string_view m_rest;
};

/// The operator's text for a failed open or read, worded as the file errors of the original
/// platform are.
std::string fileErrorText(int errorNumber)
{
    switch (errorNumber) {
    case ENOENT: return "File not found";
    case ENOTDIR: return "Path not found";
    case EACCES:
    case EPERM:
    case EISDIR: return "File access denied";
    case EMFILE:
    case ENFILE: return "Too many open files";
    default: return std::generic_category().message(errorNumber);
    }
}

class FileSource final : public ByteSource {
public:
    explicit FileSource(const std::string& path) : m_path(path), m_file(openForReading(path)) {}

    std::size_t read(char* buffer, std::size_t capacity) override
    {
        std::size_t count = 0;
        try {
            count = m_file.read(buffer, capacity);
        } catch (const std::system_error& error) {
            throw GridLayoutFileError(fileErrorText(error.code().value()));
        }
        // The file may have grown since it was opened.
        m_read += count;
        if (m_read > kMaxLayoutFileBytes)
            throw tooLarge(m_path);
        return count;
    }

private:
    static GridLayoutFileError tooLarge(const std::string& path)
    {
        return GridLayoutFileError("The layout file \"" + path + "\" is larger than "
                                   + std::to_string(kMaxLayoutFileBytes >> 20) + " MB");
    }

    static ReadOnlyFile openForReading(const std::string& path)
    {
        RegularFile opened;
        try {
            opened = openRegularFile(path);
        } catch (const std::system_error& error) {
            throw GridLayoutFileError(fileErrorText(error.code().value()));
        }
        // A folder, a pipe or a device is no layout file; a pipe would keep the window waiting.
        if (!opened.file) {
            throw GridLayoutFileError("The layout file \"" + path + "\" is " + fileKindText(opened.kind)
                                      + ", not a regular file");
        }
        if (opened.file->size() > kMaxLayoutFileBytes)
            throw tooLarge(path);
        return std::move(*opened.file);
    }

    std::string m_path;
    ReadOnlyFile m_file;
    std::size_t m_read = 0;
};

/// Splits the bytes of a source into lines ended by CR LF, LF or CR, up to the end of the data
/// or the first Ctrl-Z. Reads the source a block at a time, only as far as lines are asked for.
class LineReader {
public:
    explicit LineReader(ByteSource& source) : m_source(source) {}

    /// True when no characters are left.
    bool atEnd() { return !fill(); }

    /// Skips a UTF-8 byte order mark at the very start of the data.
    void skipByteOrderMark()
    {
        if (fill() && m_pos == 0 && std::string_view(m_buffer.data(), m_end).starts_with(kUtf8ByteOrderMark))
            m_pos = kUtf8ByteOrderMark.size();
    }

    /// The next line without its line end; the empty text when no characters are left.
    std::string readLine()
    {
        std::string line;
        ++m_lineNumber;
        while (fill()) {
            const char* begin = m_buffer.data() + m_pos;
            const char* end = m_buffer.data() + m_end;
            const char* stop = std::find_if(begin, end, [](char c) { return c == '\n' || c == '\r'; });
            const auto count = static_cast<std::size_t>(stop - begin);
            if (count > kMaxLayoutLineBytes - line.size())
                throw GridLayoutLineTooLongError(m_lineNumber);
            line.append(begin, count);
            m_pos += count;
            if (stop != end) {
                ++m_pos;
                // A CR followed by LF is one line end, even when the two arrive in separate blocks.
                if (*stop == '\r' && fill() && m_buffer[m_pos] == '\n')
                    ++m_pos;
                break;
            }
        }
        return line;
    }

private:
    /// Makes sure an unread byte is buffered; false when none is left.
    bool fill()
    {
        if (m_pos < m_end)
            return true;
        if (m_finished)
            return false;
        m_pos = 0;
        m_end = m_source.read(m_buffer.data(), m_buffer.size());
        if (m_end == 0)
            m_finished = true;
        if (const void* mark = std::memchr(m_buffer.data(), kEndOfFileMark, m_end)) {
            m_end = static_cast<std::size_t>(static_cast<const char*>(mark) - m_buffer.data());
            m_finished = true;
        }
        return m_pos < m_end;
    }

    ByteSource& m_source;
    std::array<char, 4096> m_buffer{};
    std::size_t m_pos = 0;
    std::size_t m_end = 0;
    bool m_finished = false;
    std::size_t m_lineNumber = 0;
};

/// Line pairs (width, title) go to the columns at positions 0, 1, 2...
void applyLines(LineReader& lines, GridColumnSink& sink)
{
    lines.skipByteOrderMark();
    for (int position = 0; !lines.atEnd(); ++position) {
        const std::string widthText = lines.readLine();
        if (position >= sink.columnCount())
            throw GridLayoutIndexError(position);
        const std::optional<int32_t> width = parseLayoutWidth(widthText);
        if (!width)
            throw GridLayoutWidthError(widthText);
        sink.setColumnWidth(position, *width);
        sink.setColumnTitle(position, lines.readLine());
    }
}

unsigned digitValue(char c)
{
    if (c >= '0' && c <= '9')
        return static_cast<unsigned>(c - '0');
    if (c >= 'a' && c <= 'f')
        return static_cast<unsigned>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F')
        return static_cast<unsigned>(c - 'A' + 10);
    return 16; // a digit of no base
}

} // namespace

std::optional<int32_t> parseLayoutWidth(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t'))
        ++i;

    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
        negative = text[i] == '-';
        ++i;
    }

    unsigned base = 10;
    if (i < text.size()) {
        const char c = text[i];
        if (c == '$' || c == 'x' || c == 'X') {
            base = 16;
            ++i;
        } else if (c == '%') {
            base = 2;
            ++i;
        } else if (c == '&') {
            base = 8;
            ++i;
        } else if (c == '0' && i + 1 < text.size() && (text[i + 1] == 'x' || text[i + 1] == 'X')) {
            base = 16;
            i += 2;
        }
    }
    if (i == text.size())
        return std::nullopt; // no digits

    // Decimal digits give the magnitude of a signed value; the other bases give a 32-bit pattern.
    const uint64_t limit = base != 10 ? 0xFFFFFFFFu : negative ? 0x80000000u : 0x7FFFFFFFu;
    uint64_t value = 0;
    for (; i < text.size(); ++i) {
        const unsigned digit = digitValue(text[i]);
        if (digit >= base)
            return std::nullopt;
        value = value * base + digit;
        if (value > limit)
            return std::nullopt;
    }

    auto bits = static_cast<uint32_t>(value);
    if (negative)
        bits = 0u - bits;
    return static_cast<int32_t>(bits);
}

void applyGridLayout(std::string_view content, GridColumnSink& sink)
{
    MemorySource memory(content);
    LineReader lines(memory);
    applyLines(lines, sink);
}

void loadGridLayoutFile(const std::string& path, GridColumnSink& sink)
{
    FileSource file(path);
    LineReader lines(file);
    applyLines(lines, sink);
}

} // namespace kalvet
