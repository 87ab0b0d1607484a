/*
 * Cuts a worksheet part into head, rows and rest over one sliding buffer that fill() tops up from
 * the zip entry. The constructor consumes the head, nextRow then hands out whole row elements, and
 * nextRestPiece passes on what follows without parsing it. The three share m_position, so they
 * must be used in that order. Broken markup and oversized pieces end in a WorkbookFormatError.
 */
#include "office/sheet_reader.h"

#include "office/workbook_error.h"
#include "office/xml_scanner.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace kalvet {

namespace {

constexpr std::size_t kReadBlock = 64 * 1024;
/// What a worksheet may hold before its rows, and in one row: far more than any template needs.
constexpr std::size_t kMaxHeadBytes = 16 << 20;
constexpr std::size_t kMaxRowBytes = 16 << 20;

[[noreturn]] void malformed(const std::string& what)
{
    throw WorkbookFormatError("лист книги поврежден: " + what);
}

} // namespace

SheetReader::SheetReader(ZipEntryReader entry) : m_entry(std::move(entry))
{
    readHead();
}

bool SheetReader::fill()
{
    if (m_entryDone)
        return false;
    // The read part is dropped only when it is at least half of the buffer, so a move never shifts
    // more bytes than were consumed. It changes offsets and invalidates views into the buffer, so
    // callers must take m_position afresh after each fill().
    if (m_position > 0 && m_position >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_position);
        m_position = 0;
    }
    // At least as much as is waiting unread: a token that needs more text is scanned again from
    // its start, and doubling what it has each time keeps the rescanning linear in its size.
    const std::size_t block = std::max(kReadBlock, m_buffer.size() - m_position);
    const std::size_t oldSize = m_buffer.size();
    m_buffer.resize(oldSize + block);
    const std::size_t count = m_entry.read(m_buffer.data() + oldSize, block);
    // The buffer was enlarged by a full block for the read to write into; cutting it back to the
    // bytes received keeps filler out of the scanned text.
    m_buffer.resize(oldSize + count);
    if (count == 0)
        m_entryDone = true;
    return count > 0;
}

void SheetReader::readHead()
{
    int depth = 0;
    while (true) {
        const std::optional<XmlToken> token = scanXmlToken(m_buffer, m_position);
        // No token means that the buffer ends before the token does, so more text is read and the
        // scan repeated from m_position.
        if (!token) {
            // Text runs to the end of what is read: take it now rather than scan it again.
            if (m_position < m_buffer.size() && m_buffer[m_position] != '<') {
                m_head.append(m_buffer, m_position);
                m_position = m_buffer.size();
            }
            // Counts the copied head together with the unread text, so that one tag or comment
            // without an end is stopped by the limit too.
            if (m_head.size() + (m_buffer.size() - m_position) > kMaxHeadBytes)
                throw WorkbookFormatError("начало листа до данных больше " + std::to_string(kMaxHeadBytes >> 20)
                                          + " МБ");
            if (!fill())
                malformed("нет данных листа (sheetData)");
            continue;
        }
        if (token->kind == XmlTokenKind::StartTag || token->kind == XmlTokenKind::EmptyTag) {
            const std::string_view name = xmlLocalName(token->name);
            if (depth == 0 && name != "worksheet")
                throw WorkbookFormatError("первый лист книги не является рабочим листом");
            // Only a direct child of the worksheet element counts; the same name nested deeper is
            // copied as part of the head.
            if (depth == 1 && name == "sheetData") {
                m_sheetDataName = token->name;
                // The start tag is built anew from its name and attributes instead of being
                // copied, which turns <sheetData/> into <sheetData> so that rows can follow.
                m_head.append(m_buffer, m_position, token->begin - m_position);
                m_head += '<';
                m_head += token->name;
                m_head += token->attributes;
                m_head += '>';
                m_position = token->end;
                // An empty element has neither rows nor an end tag, so nextRow must report the end
                // at once and the rest begins right after this tag.
                m_rowsDone = token->kind == XmlTokenKind::EmptyTag;
                return;
            }
            if (token->kind == XmlTokenKind::StartTag)
                ++depth;
        } else if (token->kind == XmlTokenKind::EndTag) {
            if (--depth <= 0)
                malformed("нет данных листа (sheetData)");
        }
        m_head.append(m_buffer, m_position, token->end - m_position);
        m_position = token->end;
    }
}

std::optional<std::size_t> SheetReader::elementEnd(std::size_t start) const
{
    // The names are views into m_buffer, which holds because nothing is read in here. When the
    // text runs out the caller calls fill() and starts again with a new stack.
    std::vector<std::string_view> open;
    std::size_t at = start;
    while (true) {
        const std::optional<XmlToken> token = scanXmlToken(m_buffer, at);
        if (!token)
            return std::nullopt;
        at = token->end;
        if (token->kind == XmlTokenKind::StartTag) {
            open.push_back(token->name);
        } else if (token->kind == XmlTokenKind::EndTag) {
            if (open.empty() || open.back() != token->name)
                malformed("теги строки не совпадают");
            open.pop_back();
        } else if (token->kind == XmlTokenKind::EmptyTag && open.empty()) {
            return at;
        }
        // For <row><c/></row> the stack gets row, is unchanged by c, and is empty after </row>,
        // whose end is returned.
        if (open.empty())
            return at;
    }
}

std::optional<std::string_view> SheetReader::nextRow()
{
    while (!m_rowsDone) {
        const std::optional<XmlToken> token = scanXmlToken(m_buffer, m_position);
        if (!token) {
            // Blanks run to the end of what is read: check and drop them now, so that neither
            // time nor memory grows with a long run of them.
            if (m_position < m_buffer.size() && m_buffer[m_position] != '<') {
                if (!isXmlWhitespace(std::string_view(m_buffer).substr(m_position)))
                    malformed("текст между строками");
                m_position = m_buffer.size();
            }
            if (!fill())
                malformed("лист обрывается");
            continue;
        }
        switch (token->kind) {
        case XmlTokenKind::Text:
            if (!isXmlWhitespace(std::string_view(m_buffer).substr(token->begin, token->end - token->begin)))
                malformed("текст между строками");
            m_position = token->end;
            break;
        case XmlTokenKind::Markup: m_position = token->end; break;
        case XmlTokenKind::EndTag:
            // The full name is compared, prefix included, because it must close the very tag that
            // readHead found.
            if (token->name != m_sheetDataName)
                malformed("лишний закрывающий тег");
            m_position = token->end;
            m_rowsDone = true;
            break;
        case XmlTokenKind::StartTag:
        case XmlTokenKind::EmptyTag: {
            if (xmlLocalName(token->name) != "row")
                malformed("в данных листа не строка");
            std::optional<std::size_t> end = elementEnd(m_position);
            while (!end) {
                if (m_buffer.size() - m_position > kMaxRowBytes)
                    throw WorkbookFormatError("строка листа больше " + std::to_string(kMaxRowBytes >> 20) + " МБ");
                if (!fill())
                    malformed("строка обрывается");
                // fill() may move the unread text to the front of the buffer.
                end = elementEnd(m_position);
            }
            const std::size_t begin = m_position;
            // A row can arrive complete in a buffer that already holds more than the limit,
            // without the loop above ever checking it, so its exact size is tested here.
            if (*end - begin > kMaxRowBytes)
                throw WorkbookFormatError("строка листа больше " + std::to_string(kMaxRowBytes >> 20) + " МБ");
            // Only the position moves; the row's bytes stay in place until a later fill(), which
            // keeps the returned view valid until the next call.
            m_position = *end;
            return std::string_view(m_buffer).substr(begin, *end - begin);
        }
        }
    }
    return std::nullopt;
}

std::string_view SheetReader::nextRestPiece()
{
    // The first call normally gives what was buffered behind the sheetData element, later calls
    // one fresh block each. All rows must have been taken before, or the unread ones would come
    // out as part of the rest. At the end of the entry fill() adds nothing and the view is empty.
    if (m_position == m_buffer.size()) {
        m_buffer.clear();
        m_position = 0;
        fill();
    }
    const std::string_view piece = std::string_view(m_buffer).substr(m_position);
    m_position = m_buffer.size();
    return piece;
}

} // namespace kalvet
