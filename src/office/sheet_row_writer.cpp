/*
 * Turns rows of values and parsed template rows into worksheet markup appended to the caller's
 * string. A filled row is a merge: values take columns 1, 2, 3 and so on, template cells in those
 * columns give up only their style, and the remaining ones go through the copying path. Copied
 * rows and cells keep their bytes except where a reference is added or a renamed sheet is replaced
 * in a formula. Both paths share the prefix, the cached column letters and the sheet names, so a
 * rename has to be set before the first row.
 */
#include "office/sheet_row_writer.h"

#include "base/text.h"
#include "office/cell_reference.h"
#include "office/cell_text.h"
#include "office/sheet_references.h"
#include "office/xml_scanner.h"

#include <algorithm>
#include <utility>

namespace kalvet {

namespace {

// Marks gaps in m_dateStyles; 0 cannot serve, being a real style, the one of cells without an s
// attribute.
constexpr std::uint32_t kNoStyle = 0xFFFFFFFF;

/// Spreadsheet programs keep 15 significant digits: longer numbers stay texts, losing nothing.
constexpr std::size_t kMaxNumberDigits = 15;
/// 31.12.9999, the last day a spreadsheet date can be.
constexpr std::uint32_t kLastSerialDay = 2958465;

void appendNumber(std::string& out, std::uint32_t value)
{
    char digits[16];
    const auto [end, error] = std::to_chars(digits, digits + sizeof digits, value);
    out.append(digits, end);
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// A decimal number a spreadsheet program reads exactly: [-]digits[.digits], 15 digits at most.
bool isPlainNumber(std::string_view text)
{
    std::size_t at = text.starts_with('-') ? 1 : 0;
    std::size_t digits = 0;
    const std::size_t integerStart = at;
    while (at < text.size() && isDigit(text[at]))
        ++at;
    digits += at - integerStart;
    // Digits must come before the point: "-" and ".5" stop here and end up as texts.
    if (digits == 0)
        return false;
    if (at < text.size() && text[at] == '.') {
        const std::size_t fractionStart = ++at;
        while (at < text.size() && isDigit(text[at]))
            ++at;
        if (at == fractionStart)
            return false;
        // The sign and the point are not counted: "-123.45" has 5 digits.
        digits += at - fractionStart;
    }
    return at == text.size() && digits <= kMaxNumberDigits;
}

/// A day's serial number, 1 to 31.12.9999.
bool isSerialDay(std::string_view text)
{
    const std::optional<std::uint32_t> value = parseInteger<std::uint32_t>(text);
    return value && *value >= 1 && *value <= kLastSerialDay;
}

} // namespace

SheetRowWriter::SheetRowWriter(std::string prefix, std::vector<std::optional<std::uint32_t>> columnStyles,
                               const std::map<std::uint32_t, std::uint32_t>& dateStyles)
    : m_prefix(std::move(prefix)), m_columnStyles(std::move(columnStyles))
{
    for (const auto& [style, dateStyle] : dateStyles) {
        // Styles become indexes, with gaps filled by the marker: {0: 5, 3: 6} gives 5, gap, gap,
        // 6.
        if (m_dateStyles.size() <= style)
            m_dateStyles.resize(static_cast<std::size_t>(style) + 1, kNoStyle);
        m_dateStyles[style] = dateStyle;
    }
}

std::uint32_t SheetRowWriter::dateStyle(std::optional<std::uint32_t> style) const
{
    // A cell without style looks up entry 0; a style with no known date style comes back
    // unchanged.
    const std::uint32_t base = style.value_or(0);
    return base < m_dateStyles.size() && m_dateStyles[base] != kNoStyle ? m_dateStyles[base] : base;
}

const std::string& SheetRowWriter::columnName(std::uint32_t column)
{
    // Fills the cache up to the wanted column, so asking for column 3 first also stores A and B.
    // Columns start at 1, and the returned reference lasts only until a call that grows the cache.
    while (m_columnNames.size() < column) {
        std::string name;
        appendColumnName(name, static_cast<std::uint32_t>(m_columnNames.size() + 1));
        m_columnNames.push_back(std::move(name));
    }
    return m_columnNames[column - 1];
}

std::optional<std::uint32_t> SheetRowWriter::columnStyle(std::uint32_t column) const
{
    return column <= m_columnStyles.size() ? m_columnStyles[column - 1] : std::nullopt;
}

// Leaves the start tag open so that the caller can close it or add a type: column 2, row text "7"
// and style 3 end in r="B7" s="3".
void SheetRowWriter::writeCellStart(std::string& out, std::uint32_t column, std::string_view rowText,
                                    std::optional<std::uint32_t> style)
{
    out += '<';
    out += m_prefix;
    out += "c r=\"";
    out += columnName(column);
    out += rowText;
    out += '"';
    if (style) {
        out += " s=\"";
        appendNumber(out, *style);
        out += '"';
    }
}

void SheetRowWriter::writeCell(std::string& out, std::uint32_t column, std::string_view rowText,
                               std::optional<std::uint32_t> style, const CellValue& cell)
{
    const std::string_view text = cell.text;
    if (text.empty()) {
        writeCellStart(out, column, rowText, style);
        out += "/>";
        return;
    }
    // A text that fails the check for its type leaves both flags false and falls through to the
    // inline string below, its style unchanged.
    const bool number = cell.type == CellType::Number && isPlainNumber(text);
    const bool date = cell.type == CellType::Date && isSerialDay(text);
    if (number || date) {
        writeCellStart(out, column, rowText, date ? std::optional<std::uint32_t>(dateStyle(style)) : style);
        out += "><";
        out += m_prefix;
        out += "v>";
        out += text;
        out += "</";
        out += m_prefix;
        out += "v></";
        out += m_prefix;
        out += "c>";
        return;
    }
    writeCellStart(out, column, rowText, style);
    out += " t=\"inlineStr\"><";
    out += m_prefix;
    out += "is><";
    out += m_prefix;
    // The xml prefix is built into XML itself, so this attribute does not take m_prefix.
    out += cellTextNeedsPreservedSpace(text) ? "t xml:space=\"preserve\">" : "t>";
    appendCellTextXml(out, text);
    out += "</";
    out += m_prefix;
    out += "t></";
    out += m_prefix;
    out += "is></";
    out += m_prefix;
    out += "c>";
}

void SheetRowWriter::setRenamedSheet(std::string oldName, std::string newName)
{
    m_oldSheetName = std::move(oldName);
    m_newSheetName = std::move(newName);
}

void SheetRowWriter::copyCell(std::string& out, const SheetRow& row, const SheetCell& cell)
{
    std::string_view xml = row.xml.substr(cell.begin, cell.end - cell.begin);
    if (!cell.hasReference) {
        // The reference goes right after the element name, whose bytes are then cut from the view
        // so they are not written twice: a cell with s="2" in column 2 of row 7 gets r="B7" before
        // its s.
        const std::size_t nameLength = cell.nameEnd - cell.begin;
        out += xml.substr(0, nameLength);
        out += " r=\"";
        out += columnName(cell.column);
        appendNumber(out, row.number);
        out += '"';
        xml.remove_prefix(nameLength);
    }
    if (cell.hasFormula && !m_oldSheetName.empty()) {
        if (const std::optional<std::string> renamed = renameSheetInMarkup(xml, m_oldSheetName, m_newSheetName)) {
            out += *renamed;
            return;
        }
    }
    out += xml;
}

void SheetRowWriter::writeRowStartTag(std::string& out, const SheetRow* templateRow, std::string_view rowText)
{
    out += '<';
    out += m_prefix;
    out += "row r=\"";
    out += rowText;
    out += '"';
    if (templateRow != nullptr) {
        // Keep the row's own settings (height, style, hidden...). spans is only a hint about
        // the cells a row holds and would be wrong now: it goes.
        XmlAttributeReader attributes(templateRow->attributes);
        XmlAttribute attribute;
        while (attributes.next(attribute)) {
            if (attribute.name == "r" || attribute.name == "spans")
                continue;
            out += ' ';
            // Name and value are views into the same attribute text, so one range from the name to
            // the closing quote copies the pair raw, with its own quotes and escapes.
            const char* begin = attribute.name.data();
            const char* end = attribute.value.data() + attribute.value.size() + 1; // closing quote
            out.append(begin, end);
        }
    }
    out += '>';
}

// Walks values and template cells side by side, relying on the cells being in column order. With
// values for A and B over template cells B and D, A is written new, B is replaced in its own style
// and D is copied after the loop. A copied cell without a reference gets the template row's
// number, so that must equal rowNumber.
void SheetRowWriter::writeFilledRow(std::string& out, std::uint32_t rowNumber, std::span<const CellValue> cells,
                                    const SheetRow* templateRow)
{
    char digits[16];
    const auto [digitsEnd, error] = std::to_chars(digits, digits + sizeof digits, rowNumber);
    const std::string_view rowText(digits, static_cast<std::size_t>(digitsEnd - digits));

    writeRowStartTag(out, templateRow, rowText);
    std::size_t next = 0; // next template cell not yet written or replaced
    const std::size_t templateCells = templateRow != nullptr ? templateRow->cells.size() : 0;
    const std::optional<std::uint32_t> rowStyle = templateRow != nullptr ? templateRow->style : std::nullopt;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        const auto column = static_cast<std::uint32_t>(i + 1);
        while (next < templateCells && templateRow->cells[next].column < column)
            copyCell(out, *templateRow, templateRow->cells[next++]);
        std::optional<std::uint32_t> style = rowStyle ? rowStyle : columnStyle(column);
        // The template cell's style wins even when it has none: such a cell does not fall back to
        // the row or column.
        if (next < templateCells && templateRow->cells[next].column == column)
            style = templateRow->cells[next++].style;
        writeCell(out, column, rowText, style, cells[i]);
    }
    while (next < templateCells)
        copyCell(out, *templateRow, templateRow->cells[next++]);
    if (templateRow != nullptr)
        out += templateRow->trailing;
    out += "</";
    out += m_prefix;
    out += "row>";
}

void SheetRowWriter::copyRow(std::string& out, const SheetRow& row)
{
    // A cell is rewritten when it lacks its reference or holds a formula that may name the
    // renamed sheet; every other byte of the row is copied as it is.
    const auto rewritten
        = [this](const SheetCell& cell) { return !cell.hasReference || (cell.hasFormula && !m_oldSheetName.empty()); };
    if (row.hasReference && std::none_of(row.cells.begin(), row.cells.end(), rewritten)) {
        out += row.xml;
        return;
    }
    // Everything in row.xml before this offset has been written, in original or changed form.
    std::size_t copied = 0;
    if (!row.hasReference) {
        out += row.xml.substr(0, row.nameEnd);
        out += " r=\"";
        appendNumber(out, row.number);
        out += '"';
        copied = row.nameEnd;
    }
    for (const SheetCell& cell : row.cells) {
        if (!rewritten(cell))
            continue;
        // Skipped cells travel in this slice: if only the third cell changes, the first two are
        // copied here.
        out += row.xml.substr(copied, cell.begin - copied);
        copyCell(out, row, cell);
        copied = cell.end;
    }
    // The tail holds the cells after the last rewritten one, the trailing text and the end tag.
    out += row.xml.substr(copied);
}

} // namespace kalvet
