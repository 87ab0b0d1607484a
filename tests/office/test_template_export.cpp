/*
 * Runs exportToTemplate() from end to end: a template workbook and a row source go in, and the
 * finished report is read back through readWorkbook() and compared cell by cell, style by style
 * and part by part. The fixture gives each test a folder of its own with a fresh copy of the
 * styled template, which a test may replace or delete. Tests of failures follow one pattern: make
 * an earlier report, keep its bytes, let an export fail, then check the message, the unchanged
 * bytes and the list of files in the folder.
 */
#include "office/template_export.h"

#include "platform/file_operations.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <vector>

#ifndef _WIN32
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using kalvet::test::fileBytes;
using kalvet::test::makeTemplate;
using kalvet::test::makeTemporaryFolder;
using kalvet::test::readWorkbook;
using kalvet::test::WorkbookFacts;

// These ten names go into A1 to J1. Data rows may be wider, and the template's own header cells
// stay in the columns after J.
const std::vector<std::string> kHeader = {"ФИО",
                                          "Пол",
                                          "Дата рождения",
                                          "Месяц рождения",
                                          "Год рождения",
                                          "Место рождения",
                                          "Дата поступления",
                                          "Месяц поступления",
                                          "Год поступления",
                                          "Статус на момент поступления"};

// Reaches up to column AQ, well past the ten header names.
constexpr int kColumns = 43;

/// Texts that a spreadsheet program or an XML writer could easily get wrong.
const std::vector<std::string> kTrickyTexts = {
    "",           // a NULL arrives as the empty text
    "01.02.2003", // looks like a date
    "1.1.2001",
    "00123", // looks like a number
    "1e5",
    "=SUM(A1:A2)", // looks like a formula
    "TRUE",
    "Иванов Иван Иванович",
    "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E", // 4-byte characters
    "(a long text, see longText())",
    "<b>&amp;</b> \"q\" 'a' ]]>",
    std::string("\x01\x02\x1F\x0B", 4), // control characters
    "a\tb\nc\r\nd",
    "  пробелы по краям  ",
    "_x0041_", // looks like an escaped character
    "_x005F_x0041_",
    "\xEF\xBF\xBE", // U+FFFE
};

std::string longText()
{
    // 1,500 times 14 characters make 21,000, below the 32,767 that a spreadsheet cell can hold.
    std::string text;
    for (int i = 0; i < 1500; ++i)
        text += "Длинный текст ";
    return text;
}

using kalvet::CellType;

/// The rows of a table in memory; column c has type types[c] (text when not given).
class TableRows final : public kalvet::SheetRowSource {
public:
    // Both vectors are taken by value and moved, so the source owns its data for the whole export.
    explicit TableRows(std::vector<std::vector<std::string>> rows, std::vector<CellType> types = {})
        : m_rows(std::move(rows)), m_types(std::move(types))
    {}

    // The total, not what is left: it does not change as rows are taken.
    std::size_t rowCount() const override { return m_rows.size(); }
    // Overwrites the caller's vector with the next row and returns true, or returns false at the
    // end and leaves the vector as it is.
    bool nextRow(std::vector<kalvet::CellValue>& cells) override
    {
        if (m_next == m_rows.size())
            return false;
        // Builds each cell from its text alone; the types are put in afterwards.
        cells.assign(m_rows[m_next].begin(), m_rows[m_next].end());
        // Bounded by both sizes: columns without a given type keep the one they were built with,
        // and types beyond the row's width are ignored.
        for (std::size_t c = 0; c < cells.size() && c < m_types.size(); ++c)
            cells[c].type = m_types[c];
        ++m_next;
        return true;
    }

private:
    std::vector<std::vector<std::string>> m_rows;
    std::vector<CellType> m_types;
    std::size_t m_next = 0;
};

/// Rows that mix the tricky texts with plain ones, every tricky text in every column.
std::vector<std::vector<std::string>> trickyRows(int count)
{
    std::vector<std::string> texts = kTrickyTexts;
    // Replaces the placeholder at index 9 of the list. Whoever inserts a text before it must move
    // this index too.
    texts[9] = longText();
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < count; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < kColumns; ++c) {
            // The 17 texts are followed by three plain picks, so the pattern repeats every 20
            // cells: in row 0, column 18 gives the plain text r0c18. Each row shifts the pattern
            // by one, so it takes 20 rows for a column to see every text.
            const std::size_t pick = static_cast<std::size_t>(r + c) % (texts.size() + 3);
            row.push_back(pick < texts.size() ? texts[pick] : "r" + std::to_string(r) + "c" + std::to_string(c));
        }
        rows.push_back(std::move(row));
    }
    return rows;
}

// Each cell names its row and column, counted from 0, as in "x 0:2", and the label tells which
// export a cell came from.
std::vector<std::vector<std::string>> labelledRows(int count, int columns, const std::string& label)
{
    std::vector<std::vector<std::string>> rows;
    for (int r = 0; r < count; ++r) {
        std::vector<std::string> row;
        for (int c = 0; c < columns; ++c)
            row.push_back(label + " " + std::to_string(r) + ":" + std::to_string(c));
        rows.push_back(std::move(row));
    }
    return rows;
}

/// The files in a folder, by name.
std::vector<std::string> folderNames(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator promises no order; sorting makes the list comparable with a literal
    // one.
    std::sort(names.begin(), names.end());
    return names;
}

/// Runs `action`, which must throw std::runtime_error, and returns the message.
template <typename Action>
std::string failureOf(Action action)
{
    // Exceptions of other types pass through and fail the test by themselves.
    try {
        action();
    } catch (const std::runtime_error& error) {
        return error.what();
    }
    // ADD_FAILURE is used because FAIL returns without a value, which this function cannot do.
    ADD_FAILURE() << "no error";
    return {};
}

class TemplateExport : public testing::Test {
protected:
    // Runs once before the first test of the suite. The workbook made here is only copied from, so
    // no test sees another's changes.
    static void SetUpTestSuite()
    {
        s_fixtures = new fs::path(makeTemporaryFolder());
        makeTemplate("styled", *s_fixtures / "styled.xlsx");
    }
    static void TearDownTestSuite()
    {
        std::error_code ignored; // a folder left behind must not fail the tests
        fs::remove_all(*s_fixtures, ignored);
        delete s_fixtures;
    }
    void SetUp() override
    {
        m_folder = makeTemporaryFolder();
        m_template = m_folder / "SPISO.xlsx";
        m_report = m_folder / "REPORT.xlsx";
        // The copy belongs to the test alone, so tests can overwrite, resize or remove it.
        fs::copy_file(*s_fixtures / "styled.xlsx", m_template);
    }
    void TearDown() override
    {
        // With an error code remove_all() reports a failure instead of throwing.
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    // Exports with the usual header and sheet name. The rows are moved into a source made for this
    // call, so each export starts at the first row. Without types the cells go out as text.
    void exportRows(std::vector<std::vector<std::string>> rows, const kalvet::ExportProgress& progress = {},
                    std::vector<CellType> types = {})
    {
        TableRows source(std::move(rows), std::move(types));
        kalvet::exportToTemplate(m_template.string(), m_report.string(), "Export", kHeader, source, progress);
    }

    /// Every cell the export wrote reads back as its text; empty texts as empty cells.
    static void expectWritten(const WorkbookFacts& facts, const std::vector<std::vector<std::string>>& rows)
    {
        // Sheet rows and columns count from 1, the vectors from 0.
        for (int c = 0; c < static_cast<int>(kHeader.size()); ++c)
            EXPECT_EQ(facts.cell(1, c + 1), kHeader[c]) << "header column " << c + 1;
        // The header takes sheet row 1, so rows[r][c] is found at row r + 2, column c + 1;
        // rows[3][2], for instance, is cell C5.
        for (int r = 0; r < static_cast<int>(rows.size()); ++r) {
            for (int c = 0; c < static_cast<int>(rows[r].size()); ++c)
                EXPECT_EQ(facts.cell(r + 2, c + 1), rows[r][c]) << "row " << r + 2 << " column " << c + 1;
        }
    }

    static fs::path* s_fixtures;
    fs::path m_folder;
    fs::path m_template;
    fs::path m_report;
};

fs::path* TemplateExport::s_fixtures = nullptr;

TEST_F(TemplateExport, WritesEveryCellAsTheExactText)
{
    // Forty rows are enough for each tricky text to reach each of the 43 columns.
    const auto rows = trickyRows(40);
    exportRows(rows);
    const WorkbookFacts facts = readWorkbook(m_report);
    expectWritten(facts, rows);
    // The header has ten names, so columns 11 to 43 must still show the template's own titles.
    for (int c = 11; c <= kColumns; ++c) // header cells the export does not write
        EXPECT_EQ(facts.cell(1, c), "Заголовок " + std::to_string(c));
}

TEST_F(TemplateExport, ProducesAWellFormedPackage)
{
    exportRows(trickyRows(40));
    const WorkbookFacts facts = readWorkbook(m_report);
    EXPECT_EQ(facts.zipCheck, "OK");
    EXPECT_TRUE(facts.ordered);
    EXPECT_EQ(facts.declaredDimension, facts.actualDimension);
    // Row 41 is the header plus 40 rows. Column AV is the 48th: it comes from a template cell to
    // the right of the written ones and must still count.
    EXPECT_EQ(facts.declaredDimension, "A1:AV41");
}

TEST_F(TemplateExport, NamesTheFirstSheetExportAndKeepsTheOtherSheet)
{
    exportRows(trickyRows(3));
    const WorkbookFacts facts = readWorkbook(m_report);
    EXPECT_EQ(facts.sheets, (std::vector<std::string>{"Export", "Справка"}));
    EXPECT_EQ(facts.titles, (std::vector<std::string>{"Export", "Справка"}));
    // The second sheet is not written to, and its cell must come through unchanged.
    EXPECT_EQ(facts.otherCells.at({1, 1}), "вторая страница");
}

TEST_F(TemplateExport, KeepsTheTemplatesFormatting)
{
    exportRows(trickyRows(3));
    const WorkbookFacts facts = readWorkbook(m_report);
    // Covers both the ten header cells that the export writes and those it leaves alone; all keep
    // the template's look.
    for (int c = 1; c <= kColumns; ++c) {
        ASSERT_TRUE(facts.headerStyles.count(c)) << c;
        const WorkbookFacts::RowStyle& style = facts.headerStyles.at(c);
        EXPECT_TRUE(style.bold) << c;
        EXPECT_EQ(style.fill, "FFD9E1F2") << c;
        EXPECT_EQ(style.border, "thin") << c;
    }
    EXPECT_EQ(facts.widths.at("A"), "40");
    EXPECT_EQ(facts.widths.at("B"), "12");
    EXPECT_EQ(facts.widths.at("AQ"), "25");
    // The pane is frozen at A2, so the header row stays in view.
    EXPECT_EQ(facts.freeze, "A2");
}

TEST_F(TemplateExport, KeepsCellsOutsideTheWrittenArea)
{
    // Three rows fill A2 to AQ4. The cells checked lie to the right of a written row, far below,
    // and just below in C5.
    exportRows(trickyRows(3));
    const WorkbookFacts facts = readWorkbook(m_report);
    EXPECT_EQ(facts.cell(3, 48), "вне области");
    EXPECT_EQ(facts.cell(40, 1), "ниже");
    EXPECT_EQ(facts.cell(5, 3), "=1+1"); // the formula below the written rows
    // C5 keeps its formula, so the calculation chain must stay, and in three places at once: the
    // part, its content type and the workbook's relationship.
    EXPECT_TRUE(facts.parts.count("xl/calcChain.xml"));
    EXPECT_TRUE(facts.overrides.count("/xl/calcChain.xml"));
    EXPECT_TRUE(facts.workbookTargets.count("calcChain.xml"));
}

TEST_F(TemplateExport, DropsTheCalculationChainWhenItsFormulaIsOverwritten)
{
    const auto rows = trickyRows(5); // row 5 holds the template's formula in C5
    exportRows(rows);
    const WorkbookFacts facts = readWorkbook(m_report);
    // Index 3 is sheet row 5 and index 2 is column C, so the formula has given way to plain text.
    EXPECT_EQ(facts.cell(5, 3), rows[3][2]);
    // The chain must go from all three places together, since a reference to a part that is gone
    // would leave a damaged package.
    EXPECT_FALSE(facts.parts.count("xl/calcChain.xml"));
    EXPECT_FALSE(facts.overrides.count("/xl/calcChain.xml"));
    // The neighbouring entries must survive the removal.
    EXPECT_TRUE(facts.overrides.count("/xl/workbook.xml"));
    EXPECT_FALSE(facts.workbookTargets.count("calcChain.xml"));
    EXPECT_TRUE(facts.workbookTargets.count("styles.xml"));
}

/// Columns of each type, and texts that look like numbers.
const std::vector<CellType> kTypedColumns = {CellType::Text,   CellType::Number, CellType::Date, CellType::Text,
                                             CellType::Number, CellType::Date,   CellType::Text};
// The same digits stand under different types: 1957 is a number in the second column and a text in
// the seventh, 46198 a date in the third and a text in the seventh. So the column's type must
// decide, not the look of the text.
const std::vector<std::vector<std::string>> kTypedRows = {
    {"Иванов", "1957", "46198", "0012", "", "", "1957"},
    {"Петров", "-3", "61", "00123", "31", "2958465", "46198"},
    {"Сидоров", "", "", "", "7", "36526", "-3"},
};

TEST_F(TemplateExport, NumbersAndDatesBecomeTypedCellsAndTextsStayTexts)
{
    exportRows(kTypedRows, {}, kTypedColumns);
    const WorkbookFacts facts = readWorkbook(m_report);
    struct Expected {
        int row, column;
        std::string kind, value;
    };
    // Day 36526 is 1 January 2000, and 46198 is 9,672 days later. Day 61 is 1 March 1900 because
    // spreadsheets count a 29 February 1900 as day 60. Empty texts have no kind, whatever the type
    // of their column.
    const Expected expected[] = {
        {2, 1, "s", "Иванов"},     {2, 2, "n", "1957"}, {2, 3, "d", "2026-06-25"},
        {2, 4, "s", "0012"},       {2, 5, "", ""},      {2, 6, "", ""},
        {2, 7, "s", "1957"},       {3, 2, "n", "-3"},   {3, 3, "d", "1900-03-01"},
        {3, 4, "s", "00123"},      {3, 5, "n", "31"},   {3, 6, "d", "9999-12-31"},
        {3, 7, "s", "46198"},      {4, 2, "", ""},      {4, 3, "", ""},
        {4, 6, "d", "2000-01-01"}, {4, 7, "s", "-3"},
    };
    for (const Expected& e : expected) {
        EXPECT_EQ(facts.kind(e.row, e.column), e.kind) << e.row << ":" << e.column;
        EXPECT_EQ(facts.cell(e.row, e.column), e.value) << e.row << ":" << e.column;
    }
    // Columns 3 and 6 hold the dates; their empty cells are skipped. The backslashes in the
    // expected format mark the dots as literal characters.
    for (int row = 2; row <= 4; ++row) {
        for (int column : {3, 6}) {
            if (facts.kind(row, column) == "d") {
                EXPECT_EQ(facts.types.at({row, column}).format, "dd\\.mm\\.yyyy") << row << ":" << column;
            }
        }
        // A number brings no format of its own, unlike a date.
        if (!facts.kind(row, 2).empty()) {
            EXPECT_EQ(facts.types.at({row, 2}).format, "General") << row;
        }
    }
    // Header cells are texts even above columns of numbers and dates.
    for (int column = 1; column <= 10; ++column)
        EXPECT_EQ(facts.kind(1, column), "s") << column;
}

TEST_F(TemplateExport, TheTemplatesOwnCellFormatsStayAsTheyAre)
{
    // Has to be read before the export, to have something to compare with.
    const WorkbookFacts before = readWorkbook(m_template);
    exportRows(kTypedRows, {}, kTypedColumns);
    const WorkbookFacts after = readWorkbook(m_report);
    ASSERT_FALSE(before.cellFormats.empty());
    ASSERT_GT(after.cellFormats.size(), before.cellFormats.size());
    // Cells refer to formats by index, so the date formats may only be added at the end. If an old
    // entry moved, template cells would change their look.
    for (std::size_t i = 0; i < before.cellFormats.size(); ++i)
        EXPECT_EQ(after.cellFormats[i], before.cellFormats[i]) << i;
    for (int c = 1; c <= kColumns; ++c) { // the header row keeps its look
        EXPECT_TRUE(after.headerStyles.at(c).bold) << c;
        EXPECT_EQ(after.headerStyles.at(c).fill, "FFD9E1F2") << c;
    }
}

TEST_F(TemplateExport, DatesGetTheirFormatInAWorkbookWithoutStyles)
{
    makeTemplate("prefixed", m_template); // a workbook without a styles part
    exportRows(kTypedRows, {}, kTypedColumns);
    const WorkbookFacts facts = readWorkbook(m_report);
    EXPECT_EQ(facts.kind(2, 3), "d");
    EXPECT_EQ(facts.cell(2, 3), "2026-06-25");
    EXPECT_EQ(facts.types.at({2, 3}).format, "dd\\.mm\\.yyyy");
    EXPECT_EQ(facts.kind(2, 2), "n");
    // A new part has to be announced in the content types and in the workbook's relationships as
    // well, or programs will not find it.
    EXPECT_TRUE(facts.parts.count("xl/styles.xml"));
    EXPECT_TRUE(facts.overrides.count("/xl/styles.xml"));
    EXPECT_TRUE(facts.workbookTargets.count("styles.xml"));
    EXPECT_EQ(facts.zipCheck, "OK");
}

TEST_F(TemplateExport, RenamingTheFirstSheetUpdatesEveryReferenceToIt)
{
    makeTemplate("referring", m_template); // the first sheet is "Лист 1"
    exportRows(kTypedRows, {}, kTypedColumns);
    const WorkbookFacts facts = readWorkbook(m_report);
    EXPECT_EQ(facts.sheets, (std::vector<std::string>{"Export", "Итоги"}));
    // Names that belong to the sheet, such as print titles and the filter range, refer to it as
    // ordinary defined names do, so they are renamed too.
    EXPECT_EQ(facts.definedNames.at("_xlnm.Print_Titles"), "Export!1:1");
    EXPECT_EQ(facts.definedNames.at("_xlnm._FilterDatabase"), "Export!$A$1:$J$1");
    EXPECT_EQ(facts.definedNames.at("Годы"), "Export!$E$2:$E$100");
    EXPECT_EQ(facts.otherCells.at({1, 1}), "=SUM(Export!E2:E100)");
    EXPECT_EQ(facts.otherCells.at({2, 1}), "=COUNT(Export!C:C)");
    // Refers to the sheet only through a defined name, so the formula itself stays as it was.
    EXPECT_EQ(facts.otherCells.at({3, 1}), "=SUM(Годы)");
    EXPECT_EQ(facts.otherCells.at({4, 1}), "=\"'Лист 1'!A1\""); // a text, not a reference
    // The first sheet's own formula, hyperlink and validation below and beside the rows.
    EXPECT_EQ(facts.cell(50, 1), "=COUNTA(Export!A2:A49)");
    // Looks at the raw XML, since hyperlinks and validations are checked here as they are written.
    const std::string first = kalvet::test::archiveEntry(m_report, "xl/worksheets/sheet1.xml");
    EXPECT_EQ(first.find("Лист 1"), std::string::npos) << first;
    EXPECT_NE(first.find("location=\"Export!A1\""), std::string::npos) << first;
    EXPECT_NE(first.find("<formula1>Export!$B$2:$B$4</formula1>"), std::string::npos) << first;
    const std::string summary = kalvet::test::archiveEntry(m_report, "xl/worksheets/sheet2.xml");
    EXPECT_NE(summary.find("location=\"Export!A1\""), std::string::npos) << summary;
    // The first and the last find agree only if the old name does not occur twice; the one place
    // left is the quoted text in A4.
    EXPECT_EQ(summary.find("Лист 1"), summary.rfind("Лист 1")) << "only the text keeps the old name";
}

TEST_F(TemplateExport, LongRunsOfBlanksInTheTemplateAreRead)
{
    for (const std::string variant : {"blanks-rows-40", "blanks-row-12"}) {
        SCOPED_TRACE(variant);
        makeTemplate(variant, m_template);
        // Five columns and three rows, so the cells at row 40 and column 48 lie outside and must
        // survive the blanks around them.
        const auto rows = labelledRows(3, 5, "b");
        exportRows(rows);
        const WorkbookFacts facts = readWorkbook(m_report);
        expectWritten(facts, rows);
        EXPECT_EQ(facts.cell(40, 1), "ниже");
        EXPECT_EQ(facts.cell(3, 48), "вне области");
    }
}

TEST_F(TemplateExport, OversizedTemplatePartsAreRefusedNamingTheTemplate)
{
    // Puts an earlier report in place, so that each refusal below can show that it left the file
    // alone.
    exportRows(labelledRows(2, 3, "прежний"));
    const std::string before = fileBytes(m_report);
    struct Case {
        const char* variant;
        const char* reason;
    };
    // There are separate limits for the whole unpacked part, for the head of the sheet and for a
    // single row. The first template is small when packed, so the size of its file alone would not
    // give it away.
    const Case cases[] = {
        {"blanks-rows-300", "часть xl/worksheets/sheet1.xml больше 256 МБ"}, // 0.3 MB packed
        {"blanks-head-20", "начало листа до данных больше 16 МБ"},
        {"blanks-row-20", "строка листа больше 16 МБ"},
        {"blanks-text-20", "строка листа больше 16 МБ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.variant);
        makeTemplate(c.variant, m_template);
        const std::string message = failureOf([&] { exportRows(labelledRows(3, 5, "x")); });
        EXPECT_NE(message.find("Шаблон \"" + m_template.string() + "\" не является читаемой книгой Excel: " + c.reason),
                  std::string::npos)
            << message;
        // The fault lies in the template, so the message must not send the user to the report.
        EXPECT_EQ(message.find("REPORT.xlsx"), std::string::npos) << message;
        EXPECT_TRUE(fileBytes(m_report) == before) << "the earlier report changed";
        EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
    }
}

TEST_F(TemplateExport, EmptyRowSetWritesTheHeaderOnly)
{
    exportRows({});
    const WorkbookFacts facts = readWorkbook(m_report);
    // With no rows this checks the header alone.
    expectWritten(facts, {});
    EXPECT_EQ(facts.cell(2, 1), "");
    // Template cells below the header are not cleared just because there are no rows to write.
    EXPECT_EQ(facts.cell(40, 1), "ниже");
    EXPECT_EQ(facts.declaredDimension, facts.actualDimension);
    EXPECT_EQ(facts.sheets.front(), "Export");
}

TEST_F(TemplateExport, ReportsProgressUpToTheLastRow)
{
    std::vector<std::pair<std::size_t, std::size_t>> calls;
    exportRows(labelledRows(2500, 3, "p"),
               [&calls](std::size_t written, std::size_t count) { calls.emplace_back(written, count); });
    // Guards front() and back() and asks for at least one call between the first and the last.
    ASSERT_GE(calls.size(), 3u);
    EXPECT_EQ(calls.front(), std::make_pair(std::size_t(0), std::size_t(2500)));
    EXPECT_EQ(calls.back(), std::make_pair(std::size_t(2500), std::size_t(2500)));
    // Pairs compare by the written count first, so this shows that progress never runs backwards.
    EXPECT_TRUE(std::is_sorted(calls.begin(), calls.end()));
    // With steps of at most 1,000 rows, 2,500 rows need three steps or more, so a display keeps
    // moving during a long export.
    for (std::size_t i = 1; i < calls.size(); ++i)
        EXPECT_LE(calls[i].first - calls[i - 1].first, 1000u);
}

TEST_F(TemplateExport, WithoutTemplateTheExportStopsAndTheEarlierReportStaysAsItWas)
{
    // A one-row search exported after a 29-row export must not give a report with 28 rows of
    // other people from before.
    exportRows(labelledRows(29, kColumns, "прежний"));
    const std::string before = fileBytes(m_report);
    fs::remove(m_template);
    // The new export has one row against 29 in the report, so writing into the old file would
    // leave 28 earlier rows standing.
    const std::string message = failureOf([&] { exportRows(labelledRows(1, kColumns, "новый")); });
    EXPECT_NE(message.find("\"" + m_report.string() + "\" не создан"), std::string::npos) << message;
    EXPECT_NE(message.find("нет шаблона \"" + m_template.string() + "\""), std::string::npos) << message;
    EXPECT_EQ(fileBytes(m_report), before);
    // The template was removed above, so the earlier report must be alone: no lock and no
    // half-made copy.
    EXPECT_EQ(folderNames(m_folder), std::vector<std::string>{"REPORT.xlsx"});
}

TEST_F(TemplateExport, WithNeitherFileTheErrorNamesThemAndNothingIsCreated)
{
    fs::remove(m_template);
    const std::string message = failureOf([&] { exportRows(labelledRows(2, 3, "x")); });
    EXPECT_NE(message.find("Отчет \"" + m_report.string() + "\" не создан"), std::string::npos) << message;
    EXPECT_NE(message.find("нет шаблона \"" + m_template.string() + "\""), std::string::npos) << message;
    // Stricter than looking for a report, as temporary files would be noticed too.
    EXPECT_TRUE(fs::is_empty(m_folder));
}

TEST_F(TemplateExport, UnreadableTemplateIsNamedAndNoReportIsMade)
{
    exportRows(labelledRows(2, 3, "прежний"));
    const std::string before = fileBytes(m_report);
    for (const std::string variant : {"text", "nosheet", "broken"}) {
        SCOPED_TRACE(variant);
        // This template is no zip archive at all; the other two come from makeTemplate(). The same
        // opening words are expected for all three.
        if (variant == "text")
            std::ofstream(m_template, std::ios::binary | std::ios::trunc) << "just some text, no zip";
        else
            makeTemplate(variant, m_template);
        const std::string message = failureOf([&] { exportRows(labelledRows(3, 5, "x")); });
        EXPECT_NE(message.find("Шаблон \"" + m_template.string() + "\" не является читаемой книгой Excel"),
                  std::string::npos)
            << message;
        EXPECT_EQ(message.find("REPORT.xlsx"), std::string::npos) << message;
        EXPECT_EQ(fileBytes(m_report), before);
        EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
    }
}

TEST_F(TemplateExport, AReadOnlyReportIsNotReplaced)
{
    exportRows(labelledRows(5, 3, "прежний"));
    const std::string before = fileBytes(m_report);
    // On POSIX, renaming over a read-only file works as long as the folder is writable, so the
    // file system would not stop the export. It has to look at the report's permissions itself.
    fs::permissions(m_report, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    const std::string message = failureOf([&] { exportRows(labelledRows(1, 3, "новый")); });
    EXPECT_NE(message.find("\"" + m_report.string() + "\" не создан: файл доступен только для чтения"),
              std::string::npos)
        << message;
    EXPECT_EQ(fileBytes(m_report), before);
    EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
    // Writable again, so that the folder can go: Windows deletes no read-only file.
    fs::permissions(m_report, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(TemplateExport, AFailedFillingLeavesTheEarlierReportAndNoTemporaryFile)
{
    exportRows(labelledRows(5, 3, "прежний"));
    const std::string before = fileBytes(m_report);
    class FailingRows final : public kalvet::SheetRowSource {
    public:
        std::size_t rowCount() const override { return 3; }
        bool nextRow(std::vector<kalvet::CellValue>& cells) override
        {
            // Two rows are delivered and the third call throws, so the failure comes in the middle
            // of writing.
            if (++m_rows == 3)
                throw std::runtime_error("чтение строк прервано");
            cells.assign(3, "a");
            return true;
        }

    private:
        int m_rows = 0;
    } rows;
    const std::string message
        = failureOf([&] { kalvet::exportToTemplate(m_template.string(), m_report.string(), "Export", kHeader, rows); });
    // The source's own message must reach the caller.
    EXPECT_NE(message.find("чтение строк прервано"), std::string::npos) << message;
    EXPECT_EQ(fileBytes(m_report), before);
    EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
}

// Symbolic links and the umask are POSIX matters; on Windows the file system's ACLs decide.
#ifndef _WIN32
TEST_F(TemplateExport, ASymbolicLinkIsReplacedNotWrittenThrough)
{
    // The link's target lies in the same folder, so its contents can be compared afterwards.
    const fs::path elsewhere = m_folder / "elsewhere.xlsx";
    std::ofstream(elsewhere, std::ios::binary) << "a file the link points to";
    fs::create_symlink(elsewhere, m_report);
    const auto rows = labelledRows(2, 4, "s");
    exportRows(rows);
    // Both checks are needed: is_regular_file() follows links and would also be true for a link to
    // a file.
    EXPECT_FALSE(fs::is_symlink(m_report));
    EXPECT_TRUE(fs::is_regular_file(m_report));
    EXPECT_EQ(fileBytes(elsewhere), "a file the link points to");
    expectWritten(readWorkbook(m_report), rows);
}

TEST_F(TemplateExport, TheReportAndEveryTemporaryFileAreOwnerOnlyWhateverTheUmask)
{
    exportRows(labelledRows(1, 3, "прежний")); // an earlier report with its own permissions
    // Neither these permissions nor those of the template may pass to the new report.
    fs::permissions(m_report, fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_write);
    fs::permissions(m_template, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
    // Mask 0 takes nothing away, so files created with wide permissions would show them; the other
    // masks narrow them step by step.
    for (const mode_t mask : {mode_t(0), mode_t(002), mode_t(022), mode_t(077)}) {
        // Names the mask in each failure below.
        SCOPED_TRACE(mask);
        // While the sheet is written: the lock, the copy and libzip's file, all beside the report.
        std::set<std::pair<std::string, fs::perms>> seen;
        // Called as the progress callback, which is the moment when the temporary files exist. The
        // set folds repeated sightings into one entry for each role and its permissions.
        const auto look = [&](std::size_t, std::size_t) {
            for (const fs::directory_entry& entry : fs::directory_iterator(m_folder)) {
                const std::string name = entry.path().filename().string();
                // The dot at the end leaves out the report itself.
                if (!name.starts_with("REPORT.xlsx."))
                    continue;
                // The order of the tests matters little for known names, but an unknown one is
                // kept as its own role, so an unexpected file makes the comparison fail.
                const std::string role = name.ends_with(".lock") ? "lock"
                    : name.ends_with(".tmp")                     ? "copy"
                    : name.find(".tmp.") != std::string::npos    ? "libzip"
                                                                 : name;
                seen.emplace(role, entry.symlink_status().permissions());
            }
        };
        // The umask belongs to the whole process, so the old value is put back before anything is
        // checked.
        const mode_t previous = ::umask(mask);
        exportRows(labelledRows(3000, 3, "новый"), look);
        ::umask(previous);
        const fs::perms ownerOnly = fs::perms::owner_read | fs::perms::owner_write;
        EXPECT_EQ(fs::status(m_report).permissions(), ownerOnly);
        // Also demands that each of the three files was seen at least once; otherwise the
        // permissions would be checked on nothing.
        EXPECT_EQ(seen,
                  (std::set<std::pair<std::string, fs::perms>>{
                      {"copy", ownerOnly}, {"libzip", ownerOnly}, {"lock", ownerOnly}}));
        EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
    }
}

TEST_F(TemplateExport, PipeDeviceOrFolderAsTheTemplateIsRefusedAtOnceLeavingNothing)
{
    exportRows(labelledRows(2, 3, "прежний"));
    const std::string before = fileBytes(m_report);
    const struct {
        const char* name;
        const char* what;
    } cases[] = {
        {"fifo", "именованный канал (FIFO)"},
        {"zero", "устройство"},
        {"folder", "папка"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the case before left here. A symbolic link is removed itself, not the device
        // it points to.
        fs::remove_all(m_template);
        if (std::string(c.name) == "fifo")
            ASSERT_EQ(::mkfifo(m_template.c_str(), 0600), 0); // no writer: opening it blocking would wait
        else if (std::string(c.name) == "zero")
            fs::create_symlink("/dev/zero", m_template); // copied without a bound, it fills the disk
        else
            fs::create_directory(m_template);
        const std::string message = failureOf([&] { exportRows(labelledRows(3, 5, "x")); });
        // For the link to the device the message names what stands behind it, so links are
        // followed before the kind is judged.
        EXPECT_NE(message.find("шаблон \"" + m_template.string() + "\" — это " + c.what + ", а не файл книги"),
                  std::string::npos)
            << message;
        EXPECT_EQ(fileBytes(m_report), before);
        // The template's name is still listed, because the pipe, link or folder standing there is
        // not removed.
        EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
    }
    fs::remove_all(m_template);
}

TEST_F(TemplateExport, PipeOrFolderInThePlaceOfTheReportIsNamed)
{
    const struct {
        const char* name;
        const char* what;
    } cases[] = {{"fifo", "именованный канал (FIFO)"}, {"folder", "папка"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Takes away the report or the object of the previous case, as mkfifo() and
        // create_directory() need a free name.
        fs::remove_all(m_report);
        if (std::string(c.name) == "fifo")
            ASSERT_EQ(::mkfifo(m_report.c_str(), 0600), 0);
        else
            fs::create_directory(m_report);
        const std::string message = failureOf([&] { exportRows(labelledRows(3, 5, "x")); });
        EXPECT_NE(message.find("\"" + m_report.string() + "\" не создан: на месте файла отчета стоит " + c.what),
                  std::string::npos)
            << message;
        // The object in the report's place is refused, not replaced, so both names remain.
        EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
    }
    fs::remove_all(m_report);
}

TEST_F(TemplateExport, TheFilesOfAKilledExportAreRemovedByTheNextOne)
{
    exportRows(labelledRows(2, 3, "прежний"));
    const std::string before = fileBytes(m_report);
    // A copy of the program killed while it writes the sheet.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child must never return into the test framework, or it would run the remaining tests a
    // second time. That is why exceptions are swallowed and _exit() ends it without any cleanup.
    if (child == 0) {
        TableRows rows(labelledRows(5000, 3, "убит"));
        try {
            kalvet::exportToTemplate(m_template.string(), m_report.string(), "Export", kHeader, rows,
                                     [](std::size_t written, std::size_t) {
                                         // SIGKILL cannot be caught, so no destructor gets to
                                         // remove the temporary files. At 2,000 of 5,000 rows the
                                         // writing is well under way.
                                         if (written >= 2000)
                                             ::raise(SIGKILL);
                                     });
        } catch (...) {}
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // If the child got to its normal end instead, the kill never happened and the checks below
    // would mean nothing.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    // The report and the template, plus at least two temporary files of the dead process.
    EXPECT_GE(folderNames(m_folder).size(), 4u) << "the killed export left no files";
    EXPECT_EQ(fileBytes(m_report), before);

    const auto rows = labelledRows(2, 3, "новый");
    exportRows(rows);
    expectWritten(readWorkbook(m_report), rows);
    // The lock file is still there but its holder is dead, so the next export may clear away what
    // belongs to it.
    EXPECT_EQ(folderNames(m_folder), (std::vector<std::string>{"REPORT.xlsx", "SPISO.xlsx"}));
}

#endif

TEST_F(TemplateExport, LeftOverFilesAreRemovedAndThoseInUseKept)
{
    const auto touch = [&](const std::string& name) { std::ofstream(m_folder / name) << "x"; };
    // Left over: a lock nobody holds with its copy and libzip's file, and a copy without a lock.
    touch("REPORT.xlsx.0badc0de.lock");
    touch("REPORT.xlsx.0badc0de.tmp");
    touch("REPORT.xlsx.0badc0de.tmp.Ab12Cd");
    touch("REPORT.xlsx.1234abcd.tmp");
    // In use by another export: its lock is held.
    kalvet::file_operations::Failure failure;
    // Holds the lock as long as the optional has a value, playing the part of a second export that
    // is still running.
    std::optional<kalvet::file_operations::LockFile> held
        = kalvet::file_operations::LockFile::create((m_folder / "REPORT.xlsx.feedf00d.lock").string(), failure);
    ASSERT_TRUE(held) << failure.reason;
    touch("REPORT.xlsx.feedf00d.tmp");
    // Not the export's.
    touch("REPORT.xlsx.notes.tmp");
    touch("REPORT.xlsx.0badc0de.txt");
    touch("OTHER.xlsx.0badc0de.tmp");

    exportRows(labelledRows(2, 3, "x"));
    // Of the planted files, the held lock with its copy and the three foreign ones stay.
    EXPECT_EQ(folderNames(m_folder),
              (std::vector<std::string>{"OTHER.xlsx.0badc0de.tmp", "REPORT.xlsx", "REPORT.xlsx.0badc0de.txt",
                                        "REPORT.xlsx.feedf00d.lock", "REPORT.xlsx.feedf00d.tmp",
                                        "REPORT.xlsx.notes.tmp", "SPISO.xlsx"}));
    // Giving up the lock also removes its file.
    held.reset();
    EXPECT_FALSE(fs::exists(m_folder / "REPORT.xlsx.feedf00d.lock"));
}

TEST_F(TemplateExport, TemplateLargerThanTheLimitIsRefused)
{
    {
        std::ofstream(m_template, std::ios::binary | std::ios::trunc) << "PK";
    }
    // One byte more than allowed. The content is no readable archive, so getting the message about
    // the size shows that the size is checked before the file is opened as a workbook.
    fs::resize_file(m_template, kalvet::kMaxTemplateBytes + 1); // sparse where the file system allows
    const std::string message = failureOf([&] { exportRows(labelledRows(3, 5, "x")); });
    EXPECT_NE(message.find("шаблон \"" + m_template.string() + "\" больше 256 МБ"), std::string::npos) << message;
    // No report existed before, and a refused template must not leave one.
    EXPECT_EQ(folderNames(m_folder), std::vector<std::string>{"SPISO.xlsx"});
}

/// A source that announces more rows than it has.
class ShortRows final : public kalvet::SheetRowSource {
public:
    std::size_t rowCount() const override { return 3; }
    bool nextRow(std::vector<kalvet::CellValue>& cells) override
    {
        cells.assign(2, "a");
        // Compares first and counts down afterwards: with 2 left the calls give true, true, false,
        // one row short of the three announced.
        return m_left-- > 0;
    }

private:
    int m_left = 2;
};

TEST_F(TemplateExport, AFailureWhileWritingLeavesTheReportAsItWas)
{
    exportRows(labelledRows(2, 3, "прежнее"));
    const std::string before = fileBytes(m_report);
    ShortRows rows;
    // A source that ends early counts as a failure, because the announced row count would not
    // match the rows in the sheet.
    EXPECT_THROW(kalvet::exportToTemplate(m_template.string(), m_report.string(), "Export", kHeader, rows),
                 std::runtime_error);
    EXPECT_EQ(fileBytes(m_report), before);
    // Two entries, the template and the report, so nothing temporary is left.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 2);
}

TEST_F(TemplateExport, FillsSheetsThatPrefixTheirNamespaceAndShareStrings)
{
    // Row 1 holds a shared string in C1, row 2 one in AT2; rows 3, 5 and 6 leave out cell
    // references, row 6 its row number too; the sheet has no <dimension>.
    makeTemplate("prefixed", m_template);
    const auto rows = trickyRows(3);
    exportRows(rows);
    const WorkbookFacts facts = readWorkbook(m_report);
    expectWritten(facts, rows);
    // AT2 lies to the right of the 43 written columns in a row that is rewritten, so its shared
    // string has to be carried over.
    EXPECT_EQ(facts.cell(2, 46), "общая строка");
    // Three rows end at sheet row 4, so rows 5 and 6 are copied, and their cells must land in the
    // columns that counting gives them.
    EXPECT_EQ(facts.cell(5, 1), "1");
    EXPECT_EQ(facts.cell(6, 2), "7");
    EXPECT_EQ(facts.cell(6, 3), "8");
    EXPECT_EQ(facts.sheets, std::vector<std::string>{"Export"});
    // The template declares no dimension, yet the report must have one that matches its cells; AT
    // is column 46.
    EXPECT_EQ(facts.declaredDimension, "A1:AT6");
    EXPECT_EQ(facts.actualDimension, "A1:AT6");
    EXPECT_TRUE(facts.ordered);
}

TEST_F(TemplateExport, FillsAnEmptySheetData)
{
    makeTemplate("bare", m_template);
    const auto rows = labelledRows(2, 4, "b");
    exportRows(rows);
    const WorkbookFacts facts = readWorkbook(m_report);
    expectWritten(facts, rows);
    // The width comes from the ten header names, up to J, although the rows have four cells; the
    // header and two rows make three.
    EXPECT_EQ(facts.declaredDimension, "A1:J3");
    EXPECT_EQ(facts.actualDimension, "A1:J3");
}

} // namespace

namespace {

/// Whether a text survives LibreOffice's CSV output unchanged: it drops control characters,
/// which says nothing about how it read the workbook.
bool csvKeeps(const std::string& text)
{
    // Where char is signed, the bytes of UTF-8 letters are negative, and the first comparison
    // keeps them from being taken for control characters. A carriage return counts as one, so the
    // text with \r\n is left out of the comparison.
    return std::none_of(text.begin(), text.end(), [](char c) { return c >= 0 && c < 0x20 && c != '\t' && c != '\n'; });
}

TEST_F(TemplateExport, LibreOfficeReadsTheReportToo)
{
    if (!kalvet::test::libreOfficeReady())
        GTEST_SKIP() << "LibreOffice is not installed";
    const auto rows = trickyRows(20);
    exportRows(rows);
    // CSV in UTF-8 with every text quoted; LibreOffice reads the first sheet.
    const fs::path csv
        = kalvet::test::convertWithLibreOffice(m_report, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,true");
    // An empty path means that the conversion gave no file.
    ASSERT_FALSE(csv.empty());

    const std::vector<std::vector<std::string>> sheet = kalvet::test::parseCsv(fileBytes(csv));
    // Makes sure the rows indexed below are there; the sheet may have more, from template cells
    // further down.
    ASSERT_GE(sheet.size(), rows.size() + 1);
    for (std::size_t c = 0; c < kHeader.size(); ++c)
        EXPECT_EQ(sheet[0].at(c), kHeader[c]);
    for (std::size_t r = 0; r < rows.size(); ++r) {
        // Short lines would otherwise be read past their end in the loop below.
        ASSERT_GE(sheet[r + 1].size(), static_cast<std::size_t>(kColumns)) << r;
        for (int c = 0; c < kColumns; ++c) {
            if (csvKeeps(rows[r][c])) {
                EXPECT_EQ(sheet[r + 1][c], rows[r][c]) << "row " << r + 2 << " column " << c + 1;
            }
        }
    }
    // Counted from 0 here, so this is sheet row 3, column 48: a kept template cell that
    // LibreOffice must find too.
    EXPECT_EQ(sheet[2].at(47), "вне области");
}

} // namespace
