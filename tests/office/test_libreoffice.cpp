// A real spreadsheet program and word processor read what the program hands them: headless
// LibreOffice converts the report (typed cells, references to the renamed first sheet
// recalculated) and the shipped manual, and the tests check what comes out.
#include "base/utf8_path.h"
#include "office/template_export.h"

#include "host_command.h"
#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kalvet::CellType;
using kalvet::test::fileBytes;
using kalvet::test::parseCsv;

/// Rows of a text, an integer, a date and a text that looks like a number; the integers sum to
/// 1957 + 31 + 7 = 1995 in column E, where the template's summary sheet adds them up.
class TypedRows final : public kalvet::SheetRowSource {
public:
    std::size_t rowCount() const override { return kRows.size(); }
    bool nextRow(std::vector<kalvet::CellValue>& cells) override
    {
        if (m_next == kRows.size())
            return false;
        const std::vector<std::string>& row = kRows[m_next++];
        cells.assign(row.begin(), row.end());
        cells[2].type = CellType::Date;
        cells[4].type = CellType::Number;
        return true;
    }

    static inline const std::vector<std::vector<std::string>> kRows = {
        {"Иванов", "муж", "46198", "0012", "1957"},
        {"Петрова", "жен", "61", "00123", "31"},
        {"Сидоров", "муж", "", "1e5", "7"},
    };

private:
    std::size_t m_next = 0;
};

class LibreOffice : public testing::Test {
protected:
    void SetUp() override { m_folder = kalvet::test::makeTemporaryFolder(); }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

TEST_F(LibreOffice, CalcReadsTypedCellsAndRecalculatesReferencesToTheRenamedSheet)
{
    if (!kalvet::test::libreOfficeReady())
        GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path templatePath = m_folder / "SPISO.xlsx";
    const fs::path report = m_folder / "REPORT.xlsx";
    kalvet::test::makeTemplate("referring", templatePath); // first sheet "Лист 1", summary "Итоги"
    TypedRows rows;
    kalvet::exportToTemplate(templatePath.string(), report.string(), "Export", {"ФИО", "Пол"}, rows);

    // Every sheet to CSV as shown on screen (token 9), one file per sheet (token 12: -1).
    const fs::path converted = kalvet::test::convertWithLibreOffice(
        report, "csv:Text - txt - csv (StarCalc):44,34,76,1,,0,false,false,true,false,false,-1");
    ASSERT_TRUE(fs::is_directory(converted)) << converted;
    const fs::path exportCsv = converted / "REPORT-Export.csv";
    const fs::path summaryCsv = converted / kalvet::pathFromUtf8("REPORT-Итоги.csv");
    ASSERT_TRUE(fs::exists(exportCsv));
    ASSERT_TRUE(fs::exists(summaryCsv));

    const auto sheet = parseCsv(fileBytes(exportCsv));
    ASSERT_GE(sheet.size(), 4u);
    EXPECT_EQ(sheet[1].at(2), "25.06.2026"); // a date cell shown dd.mm.yyyy
    EXPECT_EQ(sheet[2].at(2), "01.03.1900");
    EXPECT_EQ(sheet[3].at(2), "");
    EXPECT_EQ(sheet[1].at(3), "0012"); // texts keep their leading zeros
    EXPECT_EQ(sheet[2].at(3), "00123");
    EXPECT_EQ(sheet[3].at(3), "1e5");
    EXPECT_EQ(sheet[1].at(4), "1957");
    ASSERT_GE(sheet.size(), 50u);
    EXPECT_EQ(sheet[49].at(0), "3") << "the first sheet's own COUNTA(Export!A2:A49)";

    // The summary sheet's formulas name the first sheet, now "Export", and add up its numbers.
    const std::string summaryText = fileBytes(summaryCsv);
    EXPECT_EQ(summaryText.find("#REF"), std::string::npos) << summaryText;
    EXPECT_EQ(summaryText.find("Err:"), std::string::npos) << summaryText;
    const auto summary = parseCsv(summaryText);
    ASSERT_GE(summary.size(), 4u) << summaryText;
    EXPECT_EQ(summary[0].at(0), "1995") << "SUM(Export!E2:E100)";
    EXPECT_EQ(summary[1].at(0), "2") << "COUNT(Export!C:C): the two dates are numbers";
    EXPECT_EQ(summary[2].at(0), "1995") << "SUM(Годы), a named range on the renamed sheet";
    EXPECT_EQ(summary[3].at(0), "'Лист 1'!A1") << "a text that only looks like a reference";
}

TEST_F(LibreOffice, WriterReadsTheShippedManual)
{
    if (!kalvet::test::libreOfficeReady())
        GTEST_SKIP() << "LibreOffice is not installed";
    const fs::path manual = m_folder / "Instruction.docx";
    fs::copy_file(kalvet::test::localPath(KALVET_SOURCE_DIR "/samples/Instruction.docx"), manual);
    const fs::path text = kalvet::test::convertWithLibreOffice(manual, "txt:Text (encoded):UTF8");
    ASSERT_TRUE(fs::is_regular_file(text)) << text;
    const std::string content = fileBytes(text);
    for (const char* expected :
         {"Реестр ORVIK. Руководство пользователя", "Запуск программы", "Кнопка «Открыть»", "СО-1, СО-2 и ШО"}) {
        EXPECT_NE(content.find(expected), std::string::npos) << expected << "\n" << content.substr(0, 2000);
    }
}

} // namespace
