/*
 * Covers the two halves of row handling: parseSheetRow() turns the XML of one row into a SheetRow,
 * and SheetRowWriter produces row XML from new values, from a template row or from both. The
 * parser is given the number of the row before, which it needs to number rows without a reference
 * and to refuse rows out of order. The writer is set up with a namespace prefix, the column styles
 * and a map from cell styles to date styles. The expected XML is compared character by character,
 * attribute order included.
 */
#include "office/sheet_row.h"
#include "office/sheet_row_writer.h"
#include "office/workbook_error.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using kalvet::SheetRow;
using kalvet::SheetRowWriter;

// The default of 0 for the row before lets a row of any number from 1 pass the order check.
SheetRow parsed(std::string_view xml, std::uint32_t previousRow = 0)
{
    SheetRow row;
    kalvet::parseSheetRow(xml, previousRow, row);
    return row;
}

using kalvet::CellType;
using kalvet::CellValue;

// A null templateRow means that the sheet has no such row yet, so styles can come only from the
// columns.
std::string filled(SheetRowWriter& writer, std::uint32_t number, std::vector<CellValue> cells,
                   const SheetRow* templateRow)
{
    std::string out;
    writer.writeFilledRow(out, number, cells, templateRow);
    return out;
}

TEST(SheetRowParse, FindsNumberCellsStylesAndFormulas)
{
    // Only cells present in the markup are listed: A, D and E give three entries, not five, so an
    // entry's index is not its column.
    const SheetRow row = parsed(R"(<row r="3" s="2" customFormat="1"><c r="A3" s="5" t="s"><v>0</v></c>)"
                                R"(<c r="D3"><f>1+1</f><v>2</v></c><c r="E3"/></row>)");
    EXPECT_EQ(row.number, 3u);
    ASSERT_TRUE(row.style);
    EXPECT_EQ(*row.style, 2u);
    ASSERT_EQ(row.cells.size(), 3u);
    EXPECT_EQ(row.cells[0].column, 1u);
    EXPECT_EQ(row.cells[0].style, 5u);
    EXPECT_FALSE(row.cells[0].hasFormula);
    EXPECT_EQ(row.cells[1].column, 4u);
    EXPECT_TRUE(row.cells[1].hasFormula);
    EXPECT_EQ(row.cells[2].column, 5u);
}

TEST(SheetRowParse, RowStyleCountsOnlyWithCustomFormat)
{
    EXPECT_FALSE(parsed(R"(<row r="1" s="2"/>)").style);
}

TEST(SheetRowParse, NumbersRowsAndCellsWithoutReferenceFromThoseBefore)
{
    // After row 4 this becomes row 5. A cell without a reference takes the column after the cell
    // before it, here A, then C as written, then D.
    const SheetRow row = parsed("<row><c><v>1</v></c><c r=\"C5\"/><c/></row>", 4);
    EXPECT_EQ(row.number, 5u);
    ASSERT_EQ(row.cells.size(), 3u);
    EXPECT_EQ(row.cells[0].column, 1u);
    EXPECT_EQ(row.cells[1].column, 3u);
    EXPECT_EQ(row.cells[2].column, 4u);
}

TEST(SheetRowParse, RejectsRowsThatSpreadsheetProgramsWouldRepair)
{
    // The row before is 2, so the first case fails because 2 is not greater than 2. The others use
    // row 5, which is in order, and fail for the reason given.
    for (const char* xml : {
             R"(<row r="2"/>)",                            // not after row 2
             R"(<row r="5"><c r="B5"/><c r="A5"/></row>)", // cells out of order
             R"(<row r="5"><c r="A6"/></row>)",            // cell of another row
             R"(<row r="5"><c r="A5"/>text</row>)",        // text outside cells
             R"(<row r="5"><c r="A5" s="x"/></row>)",      // style is no number
             R"(<row r="5"><c r="A5"><v>1</v></c)",        // cut off
         }) {
        EXPECT_THROW(parsed(xml, 2), kalvet::WorkbookFormatError) << xml;
    }
}

TEST(SheetRowWriter, ReplacesCellsKeepingTheirStyleAndKeepsTheOthers)
{
    const SheetRow templateRow = parsed(
        R"(<row r="1" spans="1:5" ht="30" customHeight="1"><c r="A1" s="3" t="s"><v>0</v></c>)"
        R"(<c r="C1" s="4"><f>1+1</f><v>2</v></c><c r="E1" s="5" t="inlineStr"><is><t>keep</t></is></c></row>)");
    // Column A has no style of its own, B has 7, and columns past the end of the list have none.
    SheetRowWriter writer("", {std::nullopt, 7u});
    // Three values are written over columns A to C. A1 and C1 keep their styles but lose the
    // shared string and the formula; B1 is new, so it takes the column style even though it is
    // empty. E1 lies beyond the values and is copied. The spans attribute is not carried over.
    EXPECT_EQ(filled(writer, 1, {"x", "", "y"}, &templateRow),
              R"(<row r="1" ht="30" customHeight="1">)"
              R"(<c r="A1" s="3" t="inlineStr"><is><t>x</t></is></c><c r="B1" s="7"/>)"
              R"(<c r="C1" s="4" t="inlineStr"><is><t>y</t></is></c>)"
              R"(<c r="E1" s="5" t="inlineStr"><is><t>keep</t></is></c></row>)");
}

TEST(SheetRowWriter, NewCellsTakeTheRowStyleBeforeTheColumnStyle)
{
    const SheetRow templateRow = parsed(R"(<row r="2" s="9" customFormat="1"/>)", 1);
    SheetRowWriter writer("", {7u});
    EXPECT_EQ(filled(writer, 2, {"a"}, &templateRow),
              R"(<row r="2" s="9" customFormat="1"><c r="A2" s="9" t="inlineStr"><is><t>a</t></is></c></row>)");
    // Without a template row only the column style 7 is left. Blanks at the edges need xml:space,
    // or a reader may drop them.
    EXPECT_EQ(filled(writer, 3, {" a "}, nullptr),
              R"(<row r="3"><c r="A3" s="7" t="inlineStr"><is><t xml:space="preserve"> a </t></is></c></row>)");
}

TEST(SheetRowWriter, UsesTheSheetsNamespacePrefix)
{
    // The prefix includes its colon and goes before element names, not before attributes.
    SheetRowWriter writer("x:", {});
    EXPECT_EQ(filled(writer, 4, {"a&b"}, nullptr),
              R"(<x:row r="4"><x:c r="A4" t="inlineStr"><x:is><x:t>a&amp;b</x:t></x:is></x:c></x:row>)");
}

TEST(SheetRowWriter, WritesNumbersAndDatesAsNumbersAndAnythingElseAsText)
{
    struct Case {
        CellValue cell;
        const char* xml; ///< the cell A2 as written, no template row, column style 3
    };
    // Numbers are written with their digits unchanged, up to 15 of them, so 12.50 keeps its zero.
    // Dates are whole day numbers from 1 to 2958465, which is 31 December 9999. Whatever does not
    // fit becomes text and keeps the column style 3 instead of the date style 13.
    const Case cases[] = {
        {{"2026", CellType::Number}, R"(<c r="A2" s="3"><v>2026</v></c>)"},
        {{"-7", CellType::Number}, R"(<c r="A2" s="3"><v>-7</v></c>)"},
        {{"12.50", CellType::Number}, R"(<c r="A2" s="3"><v>12.50</v></c>)"},
        {{"123456789012345", CellType::Number}, R"(<c r="A2" s="3"><v>123456789012345</v></c>)"},
        // Not a number a spreadsheet program keeps exactly: the text as it is.
        {{"1234567890123456", CellType::Number},
         R"(<c r="A2" s="3" t="inlineStr"><is><t>1234567890123456</t></is></c>)"},
        {{"1e5", CellType::Number}, R"(<c r="A2" s="3" t="inlineStr"><is><t>1e5</t></is></c>)"},
        {{" 5", CellType::Number}, R"(<c r="A2" s="3" t="inlineStr"><is><t xml:space="preserve"> 5</t></is></c>)"},
        {{"-", CellType::Number}, R"(<c r="A2" s="3" t="inlineStr"><is><t>-</t></is></c>)"},
        {{"5.", CellType::Number}, R"(<c r="A2" s="3" t="inlineStr"><is><t>5.</t></is></c>)"},
        // A date takes the date style made for its cell's style.
        {{"46198", CellType::Date}, R"(<c r="A2" s="13"><v>46198</v></c>)"},
        {{"2958465", CellType::Date}, R"(<c r="A2" s="13"><v>2958465</v></c>)"},
        {{"2958466", CellType::Date}, R"(<c r="A2" s="3" t="inlineStr"><is><t>2958466</t></is></c>)"},
        {{"0", CellType::Date}, R"(<c r="A2" s="3" t="inlineStr"><is><t>0</t></is></c>)"},
        {{"-1", CellType::Date}, R"(<c r="A2" s="3" t="inlineStr"><is><t>-1</t></is></c>)"},
        {{"01.02.2003", CellType::Date}, R"(<c r="A2" s="3" t="inlineStr"><is><t>01.02.2003</t></is></c>)"},
        // Texts stay texts, leading zeros and all; empty cells stay empty.
        {{"0012", CellType::Text}, R"(<c r="A2" s="3" t="inlineStr"><is><t>0012</t></is></c>)"},
        {{"", CellType::Number}, R"(<c r="A2" s="3"/>)"},
        {{"", CellType::Date}, R"(<c r="A2" s="3"/>)"},
    };
    // Cells here have column style 3, so dates must come out with 13; the entry for style 0 must
    // not be picked.
    SheetRowWriter writer("", {3u}, {{0u, 10u}, {3u, 13u}});
    for (const Case& c : cases) {
        EXPECT_EQ(filled(writer, 2, {c.cell}, nullptr), std::string(R"(<row r="2">)") + c.xml + "</row>")
            << c.cell.text;
    }
}

TEST(SheetRowWriter, ADateTakesTheDateStyleOfTheStyleItsCellWouldHave)
{
    SheetRowWriter writer("x:", {std::nullopt, 4u}, {{0u, 20u}, {4u, 24u}, {5u, 25u}, {9u, 29u}});
    const CellValue date("45000", CellType::Date);
    // Template cell style 5 in A, none in B; C has no template cell and no column style.
    const SheetRow templateRow = parsed(R"(<row r="2"><c r="A2" s="5"/><c r="B2"/></row>)", 1);
    // B2 exists in the template without a style, which counts as style 0 and gives 20. The column
    // style 4, which would give 24, applies only to cells the template lacks.
    EXPECT_EQ(filled(writer, 2, {date, date, date}, &templateRow),
              R"(<x:row r="2"><x:c r="A2" s="25"><x:v>45000</x:v></x:c><x:c r="B2" s="20"><x:v>45000</x:v></x:c>)"
              R"(<x:c r="C2" s="20"><x:v>45000</x:v></x:c></x:row>)");
    // The column style of B, and the row style over it.
    EXPECT_EQ(filled(writer, 3, {"", date}, nullptr),
              R"(<x:row r="3"><x:c r="A3"/><x:c r="B3" s="24"><x:v>45000</x:v></x:c></x:row>)");
    // The row style 9 decides for the new cell A4, so the date gets 29.
    const SheetRow styledRow = parsed(R"(<row r="4" s="9" customFormat="1"/>)", 3);
    EXPECT_EQ(filled(writer, 4, {date}, &styledRow),
              R"(<x:row r="4" s="9" customFormat="1"><x:c r="A4" s="29"><x:v>45000</x:v></x:c></x:row>)");
}

TEST(SheetRowWriter, KeptFormulasNameTheRenamedSheet)
{
    SheetRowWriter writer("", {});
    writer.setRenamedSheet("Лист1", "Export");
    // The second cell has no reference and gains B9 on the way, so renaming and completing work in
    // the same pass. The sheet name is found both with quotes and without.
    const SheetRow row = parsed(R"(<row r="9" ht="20"><c r="A9" t="s"><v>0</v></c><c><f>Лист1!A1+1</f><v>2</v></c>)"
                                R"(<c r="C9"><f>SUM('Лист1'!A1:A8)</f></c></row>)",
                                8);
    std::string out;
    writer.copyRow(out, row);
    EXPECT_EQ(out,
              R"(<row r="9" ht="20"><c r="A9" t="s"><v>0</v></c><c r="B9"><f>Export!A1+1</f><v>2</v></c>)"
              R"(<c r="C9"><f>SUM(Export!A1:A8)</f></c></row>)");
    // Kept cells of a filled row too.
    const SheetRow filledOver = parsed(R"(<row r="2"><c r="B2"><f>Лист1!A1</f></c></row>)", 1);
    // Only A2 is written, so B2 is a kept cell and its formula is renamed as well.
    EXPECT_EQ(filled(writer, 2, {"a"}, &filledOver),
              R"(<row r="2"><c r="A2" t="inlineStr"><is><t>a</t></is></c><c r="B2"><f>Export!A1</f></c></row>)");
}

TEST(SheetRowWriter, CopiedRowsGainTheReferencesTheyLeftOut)
{
    const SheetRow row = parsed("<row ht=\"20\"><c><v>1</v></c><c r=\"C5\"/><c t=\"b\"><v>0</v></c></row>", 4);
    SheetRowWriter writer("", {});
    std::string out;
    writer.copyRow(out, row);
    // The missing reference is put first, before the other attributes; C5 already has one and
    // stays as it is.
    EXPECT_EQ(out, R"(<row r="5" ht="20"><c r="A5"><v>1</v></c><c r="C5"/><c r="D5" t="b"><v>0</v></c></row>)");

    // Nothing is missing here, so the copy must equal the source exactly, spans included.
    const SheetRow complete = parsed(R"(<row r="7" spans="1:2"><c r="A7"><v>1</v></c></row>)");
    out.clear();
    writer.copyRow(out, complete);
    EXPECT_EQ(out, complete.xml);
}

} // namespace
