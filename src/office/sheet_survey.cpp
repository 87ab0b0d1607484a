/*
 * Walks the template's worksheet once and collects what the row writing depends on: the range its
 * cells and the written area take together, the styles data cells may end up with, and whether a
 * formula will be overwritten. Rows are scanned one at a time as text; what surrounds them is
 * joined and given to the XML parser for the column styles. The reader is used in order, rows
 * before rest, and the new head is made only once the range is finished.
 */
#include "office/sheet_survey.h"

#include "office/cell_reference.h"
#include "office/package_parts.h"
#include "office/sheet_references.h"
#include "office/sheet_row.h"
#include "office/workbook_error.h"
#include "office/xml_scanner.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdlib>

namespace kalvet {

namespace {

/// The smallest rectangle holding every cell seen.
class UsedRange {
public:
    void add(std::uint32_t row, std::uint32_t column)
    {
        // The first cell sets both corners; comparing it with the starting values could stretch
        // the range to a cell nobody added.
        if (m_empty) {
            m_first = m_last = {row, column};
            m_empty = false;
            return;
        }
        m_first.row = std::min(m_first.row, row);
        m_first.column = std::min(m_first.column, column);
        m_last.row = std::max(m_last.row, row);
        m_last.column = std::max(m_last.column, column);
    }

    void add(const WrittenArea& area)
    {
        // Two opposite corners stand for each block: 3 header columns and 10 data rows of 5
        // columns give A1 to E11. A block without cells adds nothing.
        if (area.headerColumns > 0) {
            add(1, 1);
            add(1, area.headerColumns);
        }
        if (area.dataRows > 0 && area.dataColumns > 0) {
            add(2, 1);
            add(area.dataRows + 1, area.dataColumns);
        }
    }

    /// The range as a <dimension> gives it; "A1" for a sheet without cells, as Excel writes it.
    std::string reference() const { return m_empty ? std::string("A1") : rangeReference(m_first, m_last); }

private:
    bool m_empty = true;
    CellPosition m_first;
    CellPosition m_last;
};

std::string_view localName(const char* name)
{
    return xmlLocalName(std::string_view(name));
}

std::uint32_t numberAttribute(pugi::xml_node node, const char* name)
{
    // A missing attribute, or one that does not start with a number, gives 0.
    return static_cast<std::uint32_t>(std::strtoul(node.attribute(name).value(), nullptr, 10));
}

std::vector<std::optional<std::uint32_t>> readColumnStyles(const pugi::xml_document& sheet, std::uint32_t width)
{
    std::vector<std::optional<std::uint32_t>> styles(width);
    for (const pugi::xml_node cols : sheet.document_element().children()) {
        if (cols.type() != pugi::node_element || localName(cols.name()) != "cols")
            continue;
        for (const pugi::xml_node col : cols.children()) {
            if (col.type() != pugi::node_element || localName(col.name()) != "col" || !col.attribute("style"))
                continue;
            // Clamping keeps the index inside styles: min 2 and max 16384 with width 5 fill
            // columns 2 to 5, and a min of 0 counts as 1.
            const std::uint32_t first = std::max<std::uint32_t>(numberAttribute(col, "min"), 1);
            const std::uint32_t last = std::min(numberAttribute(col, "max"), width);
            for (std::uint32_t column = first; column <= last; ++column)
                styles[column - 1] = numberAttribute(col, "style");
        }
    }
    return styles;
}

/// Offset just past the element whose start tag is `start` (an empty tag ends at once).
std::size_t elementEnd(std::string_view text, const XmlToken& start)
{
    if (start.kind == XmlTokenKind::EmptyTag)
        return start.end;
    // Counts open elements whatever their names; empty tags leave the depth alone.
    int depth = 1;
    std::size_t at = start.end;
    while (depth > 0) {
        const std::optional<XmlToken> token = scanXmlToken(text, at);
        if (!token)
            throw WorkbookFormatError("лист книги поврежден: незакрытый элемент");
        if (token->kind == XmlTokenKind::StartTag)
            ++depth;
        else if (token->kind == XmlTokenKind::EndTag)
            --depth;
        at = token->end;
    }
    return at;
}

/// The head with its <dimension> set to `reference`, or one added where the schema puts it:
/// after <sheetPr>, else first in the worksheet.
std::string withDimension(const std::string& head, const std::string& reference, std::string_view prefix)
{
    std::size_t insertAt = std::string::npos;
    std::size_t at = 0;
    bool inRoot = false;
    while (const std::optional<XmlToken> token = scanXmlToken(head, at)) {
        const bool element = token->kind == XmlTokenKind::StartTag || token->kind == XmlTokenKind::EmptyTag;
        if (!element) {
            at = token->end;
            continue;
        }
        // The first element is the root; it is entered, not skipped, so that the loop goes on with
        // its children.
        if (!inRoot) {
            inRoot = true;
            insertAt = token->end;
            at = token->end;
            continue;
        }
        const std::string_view name = xmlLocalName(token->name);
        // The head ends inside this element, so looking for its end would throw.
        if (name == "sheetData")
            break;
        // Skipping a whole child keeps elements nested in it from being taken for the worksheet's
        // own.
        const std::size_t end = elementEnd(head, *token);
        if (name == "dimension") {
            return head.substr(0, token->begin) + '<' + std::string(token->name) + " ref=\"" + reference + "\"/>"
                + head.substr(end);
        }
        if (name == "sheetPr")
            insertAt = end;
        at = end;
    }
    return head.substr(0, insertAt) + '<' + std::string(prefix) + "dimension ref=\"" + reference + "\"/>"
        + head.substr(insertAt);
}

} // namespace

SheetPlan surveySheet(SheetReader reader, const std::string& partName, const WrittenArea& area,
                      const std::optional<SheetRename>& rename)
{
    SheetPlan plan;
    plan.prefix = xmlPrefix(reader.sheetDataName());

    UsedRange used;
    used.add(area);
    SheetRow row;
    // Zero makes a first row without r number 1.
    std::uint32_t previousRow = 0;
    while (const std::optional<std::string_view> rowXml = reader.nextRow()) {
        parseSheetRow(*rowXml, previousRow, row);
        previousRow = row.number;
        // Column 1 stands for the whole row: true when the row gets any data cell.
        const bool dataRow = area.coversData(row.number, 1);
        // New cells in this row take its style, even where the template has no cell.
        if (dataRow && row.style)
            plan.dataStyles.insert(*row.style);
        for (const SheetCell& cell : row.cells) {
            used.add(row.number, cell.column);
            // Header cells count here as well, while the styles are gathered from data rows only.
            if (cell.hasFormula && area.covers(row.number, cell.column))
                plan.overwritesFormula = true;
            if (dataRow && area.coversData(row.number, cell.column))
                plan.dataStyles.insert(cell.style.value_or(0));
        }
    }
    std::string rest;
    for (std::string_view piece = reader.nextRestPiece(); !piece.empty(); piece = reader.nextRestPiece()) {
        rest += piece;
        // Checked after each piece, so that an oversized tail is not gathered whole first.
        if (rest.size() > kMaxPartBytes)
            throw WorkbookFormatError("часть листа после данных больше " + std::to_string(kMaxPartBytes >> 20) + " МБ");
    }

    // The sheet without its rows is small: let the XML parser check it and read the columns.
    pugi::xml_document sheet;
    // The head stops after the start tag of the rows' parent, so its end tag and the rest complete
    // a document without rows.
    loadPackagePart(sheet, reader.head() + "</" + reader.sheetDataName() + '>' + rest, partName);
    plan.columnStyles = readColumnStyles(sheet, area.widestRow());
    if (area.dataRows > 0 && area.dataColumns > 0) {
        // A data cell may land where the template has no cell, row style or column style; it then
        // counts as style 0, as in SheetRowWriter::dateStyle.
        plan.dataStyles.insert(0);
        for (std::uint32_t column = 1; column <= area.dataColumns; ++column) {
            // In range: columnStyles has widestRow() entries, which is at least dataColumns.
            if (const std::optional<std::uint32_t> style = plan.columnStyles[column - 1])
                plan.dataStyles.insert(*style);
        }
    }
    plan.head = withDimension(reader.head(), used.reference(), plan.prefix);
    if (rename)
        plan.renamedRest = renameSheetInMarkup(rest, rename->oldName, rename->newName);
    return plan;
}

} // namespace kalvet
