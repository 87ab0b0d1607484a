/*
 * Turns the text of one row element into a SheetRow: its number, style, cells and the material
 * after them. parseSheetRow scans the tokens once, leaving the attributes to readRowStartTag and
 * readCellStartTag, which also number rows and cells that carry no reference. Positions in the
 * result are offsets into the text passed in. Numbers must rise strictly, so the caller has to
 * pass the previous row's number, 0 before the first.
 */
#include "office/sheet_row.h"

#include "base/text.h"
#include "office/cell_reference.h"
#include "office/workbook_error.h"
#include "office/xml_scanner.h"

#include <string>

namespace kalvet {

namespace {

[[noreturn]] void malformed(const std::string& what)
{
    throw WorkbookFormatError("лист книги поврежден: " + what);
}

/// An attribute value with its entities decoded (they are rare in these short values).
std::string attributeText(std::string_view raw)
{
    return raw.find('&') == std::string_view::npos ? std::string(raw) : decodeXmlText(raw);
}

std::optional<std::uint32_t> styleIndex(std::string_view raw)
{
    const std::string text = attributeText(raw);
    const std::optional<std::uint32_t> value = parseInteger<std::uint32_t>(text);
    if (!value)
        malformed("неверный номер стиля \"" + text + "\"");
    // Always holds a value here; the optional type suits the style fields, where empty means that
    // no style was given.
    return value;
}

bool isTrue(std::string_view raw)
{
    return raw == "1" || raw == "true";
}

void readRowStartTag(const XmlToken& tag, std::uint32_t previousRow, SheetRow& row)
{
    row.attributes = tag.attributes;
    // Offset just past the element name: for <row r="5"> it is 0 + 1 + 3 = 4.
    row.nameEnd = tag.begin + 1 + tag.name.size();
    // The same SheetRow is filled again for each row, so whatever the attributes may leave unset
    // has to be cleared.
    row.hasReference = false;
    row.style.reset();
    std::optional<std::uint32_t> style;
    bool customFormat = false;
    XmlAttributeReader attributes(tag.attributes);
    XmlAttribute attribute;
    while (attributes.next(attribute)) {
        if (attribute.name == "r") {
            const std::optional<std::uint32_t> number = parseRowNumber(attributeText(attribute.value));
            if (!number)
                malformed("неверный номер строки");
            row.number = *number;
            row.hasReference = true;
        } else if (attribute.name == "s") {
            style = styleIndex(attribute.value);
        } else if (attribute.name == "customFormat") {
            customFormat = isTrue(attribute.value);
        }
    }
    // A row without a number follows its predecessor: after row 7 it is row 8.
    if (!row.hasReference)
        row.number = previousRow + 1;
    // Rejects repeated and falling numbers as well as those beyond the sheet. The generator's
    // merge of template and filled rows depends on this order.
    if (row.number <= previousRow || row.number > kMaxSheetRows)
        malformed("строки идут не по порядку");
    // The style counts only together with customFormat. The two attributes may come in either
    // order, so the decision waits until all are read.
    if (customFormat)
        row.style = style;
}

SheetCell readCellStartTag(const XmlToken& tag, std::uint32_t rowNumber, std::uint32_t previousColumn)
{
    SheetCell cell;
    cell.begin = tag.begin;
    // Final for an empty <c/>; for a cell with content parseSheetRow moves it past the end tag
    // later.
    cell.end = tag.end;
    cell.nameEnd = tag.begin + 1 + tag.name.size();
    XmlAttributeReader attributes(tag.attributes);
    XmlAttribute attribute;
    while (attributes.next(attribute)) {
        if (attribute.name == "r") {
            const std::optional<CellPosition> position = parseCellReference(attributeText(attribute.value));
            if (!position || position->row != rowNumber)
                malformed("неверная ссылка ячейки");
            cell.column = position->column;
            cell.hasReference = true;
        } else if (attribute.name == "s") {
            cell.style = styleIndex(attribute.value);
        }
    }
    // A cell without a reference stands right after the previous one; previousColumn is 0 for the
    // first cell, which gives column 1.
    if (!cell.hasReference)
        cell.column = previousColumn + 1;
    if (cell.column <= previousColumn || cell.column > kMaxSheetColumns)
        malformed("ячейки идут не по порядку");
    return cell;
}

} // namespace

void parseSheetRow(std::string_view xml, std::uint32_t previousRow, SheetRow& row)
{
    row.xml = xml;
    row.cells.clear();
    row.trailing = {};
    const std::optional<XmlToken> start = scanXmlToken(xml, 0);
    if (!start || xmlLocalName(start->name) != "row")
        malformed("строка без тега row");
    readRowStartTag(*start, previousRow, row);
    // <row/> ends here with no cells and nothing trailing.
    if (start->kind == XmlTokenKind::EmptyTag)
        return;

    std::size_t at = start->end;
    std::size_t afterCells = at; // where the material after the last cell starts
    bool otherChildSeen = false; // a child that is not a cell (only extLst may follow the cells)
    bool inCell = false;
    int depth = 0; // elements open inside the row
    while (true) {
        const std::optional<XmlToken> token = scanXmlToken(xml, at);
        if (!token)
            malformed("строка обрывается");
        at = token->end;
        const std::string_view name = xmlLocalName(token->name);
        const bool opens = token->kind == XmlTokenKind::StartTag;
        const bool element = opens || token->kind == XmlTokenKind::EmptyTag;
        if (depth > 0) {
            // Only a direct child of the cell counts as its formula. In <c><f>1</f></c> the depth
            // is 1 at <f>, 2 inside it, and returns to 0 at </c>, which closes the cell.
            if (element && inCell && depth == 1 && name == "f")
                row.cells.back().hasFormula = true;
            if (opens) {
                ++depth;
            } else if (token->kind == XmlTokenKind::EndTag && --depth == 0 && inCell) {
                row.cells.back().end = token->end;
                afterCells = token->end;
                inCell = false;
            }
            continue;
        }
        if (token->kind == XmlTokenKind::EndTag) {
            if (name != "row")
                malformed("лишний закрывающий тег в строке");
            // Without cells, afterCells still points behind the start tag, so everything inside
            // the row becomes trailing.
            row.trailing = xml.substr(afterCells, token->begin - afterCells);
            return;
        }
        if (token->kind == XmlTokenKind::Text && !isXmlWhitespace(xml.substr(token->begin, token->end - token->begin)))
            malformed("текст в строке вне ячеек");
        if (!element)
            continue;
        if (name != "c") {
            otherChildSeen = true;
        } else {
            // Accepting such a cell would move afterCells past the other child, which would then
            // be in neither the cells nor the trailing part.
            if (otherChildSeen)
                malformed("ячейка после расширений строки");
            const std::uint32_t previousColumn = row.cells.empty() ? 0 : row.cells.back().column;
            row.cells.push_back(readCellStartTag(*token, row.number, previousColumn));
            afterCells = token->end;
            inCell = opens;
        }
        // Until the depth is back at 0, the tokens that follow belong to this child and are
        // handled by the branch above.
        if (opens)
            ++depth;
    }
}

} // namespace kalvet
