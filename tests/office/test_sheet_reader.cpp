/*
 * Packs worksheet XML into a zip archive with libzip, opens it through ZipArchive and checks how
 * SheetReader takes it apart. The fixture's read() drives the reader in a fixed order: head and
 * sheetData name first, then nextRow() until it gives nothing, then nextRestPiece() until a piece
 * is empty. Well-formed sheets are compared part by part with an expected ReadSheet, while
 * malformed or oversized ones must end in WorkbookFormatError.
 */
#include "office/sheet_reader.h"
#include "office/workbook_error.h"
#include "office/zip_archive.h"

#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kalvet::SheetReader;
using kalvet::WorkbookFormatError;
using kalvet::ZipArchive;

/// A worksheet part as the reader gives it back: head, rows, rest.
struct ReadSheet {
    // Runs from the first byte through the start tag of sheetData, so an XML declaration belongs
    // to it and rows can follow it directly.
    std::string head;
    std::string sheetDataName;
    std::vector<std::string> rows;
    // Begins after the end tag of sheetData; that tag itself turns up neither here nor in the
    // rows.
    std::string rest;
};

class SheetReaderTest : public testing::Test {
protected:
    void SetUp() override { m_folder = kalvet::test::makeTemporaryFolder(); }
    void TearDown() override { fs::remove_all(m_folder); }

    /// Writes `sheet` as the only entry of a zip archive.
    void writeSheet(const std::string& sheet)
    {
        m_path = m_folder / "book.zip";
        int error = 0;
        zip_t* archive = zip_open(m_path.string().c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        // The last argument 0 leaves the buffer with the caller. libzip reads it when zip_close()
        // writes the archive, so the sheet string must live until then.
        zip_source_t* source = zip_source_buffer(archive, sheet.data(), sheet.size(), 0);
        ASSERT_GE(zip_file_add(archive, "sheet.xml", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }

    ReadSheet read(const std::string& sheet, std::uint64_t limit = kalvet::kMaxSheetPartBytes)
    {
        writeSheet(sheet);
        const ZipArchive archive(m_path.string(), ZipArchive::Access::ReadOnly);
        // The reader is declared after the archive and so is destroyed before it.
        SheetReader reader(archive.openEntry(*archive.find("sheet.xml"), limit));
        ReadSheet result{reader.head(), reader.sheetDataName(), {}, {}};
        // Each view is copied into a string, because the result outlives the reader.
        while (const std::optional<std::string_view> row = reader.nextRow())
            result.rows.emplace_back(*row);
        for (std::string_view piece = reader.nextRestPiece(); !piece.empty(); piece = reader.nextRestPiece())
            result.rest += piece;
        return result;
    }

    fs::path m_folder;
    fs::path m_path;
};

TEST_F(SheetReaderTest, GivesTheHeadTheRowsOneByOneAndTheRest)
{
    struct Case {
        std::string sheet;
        ReadSheet expected;
    };
    const std::string declaration = "<?xml version=\"1.0\"?>\n";
    // Blanks and comments between rows are dropped, and the sheetData name keeps its prefix, as in
    // x:sheetData.
    const Case cases[] = {
        {declaration
             + R"(<worksheet><dimension ref="A1"/><sheetData><row r="1"><c r="A1"/></row>)"
               R"(<row r="2"/></sheetData><pageMargins/></worksheet>)",
         {declaration + R"(<worksheet><dimension ref="A1"/><sheetData>)",
          "sheetData",
          {R"(<row r="1"><c r="A1"/></row>)", R"(<row r="2"/>)"},
          "<pageMargins/></worksheet>"}},
        // A prefixed namespace, blanks and comments between the rows.
        {R"(<x:worksheet xmlns:x="m"><x:sheetData>  <!-- c --> <x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row>)"
         "\n\t</x:sheetData></x:worksheet>",
         {R"(<x:worksheet xmlns:x="m"><x:sheetData>)",
          "x:sheetData",
          {R"(<x:row r="1"><x:c r="A1"><x:v>1</x:v></x:c></x:row>)"},
          "</x:worksheet>"}},
        // An empty sheetData becomes a start tag that the rows go into.
        {R"(<worksheet><sheetPr/><sheetData a="1"/><pageMargins/></worksheet>)",
         {R"(<worksheet><sheetPr/><sheetData a="1">)", "sheetData", {}, "<pageMargins/></worksheet>"}},
    };
    for (const Case& c : cases) {
        const ReadSheet sheet = read(c.sheet);
        EXPECT_EQ(sheet.head, c.expected.head) << c.sheet;
        EXPECT_EQ(sheet.sheetDataName, c.expected.sheetDataName) << c.sheet;
        EXPECT_EQ(sheet.rows, c.expected.rows) << c.sheet;
        EXPECT_EQ(sheet.rest, c.expected.rest) << c.sheet;
    }
}

TEST_F(SheetReaderTest, RowsAcrossReadBlocksAndLongRunsOfBlanksComeThroughWhole)
{
    // 100,000 blanks before sheetData make the head long too. Its expected size below is those
    // blanks plus 11 characters for each of the two start tags.
    std::string sheet = "<worksheet>" + std::string(100000, ' ') + "<sheetData>";
    std::vector<std::string> rows;
    for (int r = 1; r <= 3000; ++r) {
        // The text length r % 97 runs from 0 to 96, so row lengths differ and the rows do not line
        // up with blocks of a fixed size.
        std::string row = "<row r=\"" + std::to_string(r) + "\"><c r=\"A" + std::to_string(r)
            + "\" t=\"inlineStr\"><is><t>" + std::string(static_cast<std::size_t>(r % 97), 'x') + "</t></is></c></row>";
        // One row of over 300,000 characters among short ones.
        if (r == 1500)
            row = "<row r=\"1500\"><c r=\"A1500\" t=\"inlineStr\"><is><t>" + std::string(300000, 'y')
                + "</t></is></c></row>";
        rows.push_back(row);
        // Rows 1000, 2000 and 3000 are followed by 200,000 line breaks, the last run standing just
        // before the end tag.
        sheet += row + (r % 1000 == 0 ? std::string(200000, '\n') : std::string());
    }
    sheet += "</sheetData>" + std::string(70000, ' ') + "</worksheet>";
    // The local variable hides the method of the same name, hence this->.
    const ReadSheet read = this->read(sheet);
    EXPECT_EQ(read.head.size(), 100000 + 22u);
    // Stops the test on a wrong count, since the loop below indexes both vectors.
    ASSERT_EQ(read.rows.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i)
        ASSERT_EQ(read.rows[i], rows[i]) << i;
    EXPECT_EQ(read.rest, std::string(70000, ' ') + "</worksheet>");
}

TEST_F(SheetReaderTest, RefusesSheetsThatAreNotWorksheets)
{
    // read() goes through the whole part, so a fault counts wherever it is noticed: in the head,
    // in a row or only at the end.
    for (const char* sheet : {
             "<chartsheet><sheetData/></chartsheet>",                                // not a worksheet
             "<worksheet><cols/></worksheet>",                                       // no sheetData
             "<worksheet><sheetData><row r=\"1\"/>text</sheetData></worksheet>",     // text between rows
             "<worksheet><sheetData><col/></sheetData></worksheet>",                 // not a row
             "<worksheet><sheetData><row r=\"1\"><c></row></sheetData></worksheet>", // tags crossed
             "<worksheet><sheetData><row r=\"1\"><c>",                               // cut off in a row
             "<worksheet><sheetData><row r=\"1\"/>",                                 // cut off after a row
             "<worksheet><sheetData></row></sheetData></worksheet>",                 // stray end tag
             "<!DOCTYPE worksheet><worksheet><sheetData/></worksheet>",              // a document type
         }) {
        EXPECT_THROW(read(sheet), WorkbookFormatError) << sheet;
    }
}

TEST_F(SheetReaderTest, APartLargerThanTheLimitIsRefused)
{
    // The sheet has 22 + 5,000 + 24 = 5,046 bytes, which lies between the two limits tried here.
    const std::string sheet = "<worksheet><sheetData>" + std::string(5000, ' ') + "</sheetData></worksheet>";
    EXPECT_NO_THROW(read(sheet, 8192));
    try {
        read(sheet, 4096);
        FAIL() << "no error";
    } catch (const WorkbookFormatError& error) {
        EXPECT_NE(std::string(error.what()).find("sheet.xml"), std::string::npos) << error.what();
    }
}

TEST_F(SheetReaderTest, ASizeTheArchiveUnderstatesDoesNotGetPastTheLimit)
{
    // The archive records 100 bytes for an entry that unpacks to over 5,000.
    writeSheet("<worksheet><sheetData>" + std::string(5000, ' ') + "</sheetData></worksheet>");
    std::string bytes = kalvet::test::fileBytes(m_path);
    // Zip sizes are four bytes, lowest first, so 100 followed by three zeros reads as 100.
    const auto understate = [&bytes](std::size_t at) {
        bytes[at] = 100;
        bytes[at + 1] = bytes[at + 2] = bytes[at + 3] = 0;
    };
    ASSERT_EQ(bytes.compare(0, 4, "PK\x03\x04"), 0);
    understate(22); // the local header's uncompressed size
    const std::size_t central = bytes.find("PK\x01\x02");
    ASSERT_NE(central, std::string::npos);
    // In the central directory the uncompressed size stands two bytes further on than in the local
    // header, because a second version field comes first.
    understate(central + 24);
    // The temporary stream is closed at the end of this statement, so the bytes are on disk before
    // the archive is opened again.
    std::ofstream(m_path, std::ios::binary | std::ios::trunc) << bytes;

    const ZipArchive archive(m_path.string(), ZipArchive::Access::ReadOnly);
    // Proves that the false size is what the archive reports. As 100 is below 4,096, a check of
    // the recorded size alone would let the entry through.
    ASSERT_EQ(archive.entrySize(*archive.find("sheet.xml")), 100u);
    try {
        SheetReader reader(archive.openEntry(*archive.find("sheet.xml"), 4096));
        while (reader.nextRow()) {}
        FAIL() << "no error";
    } catch (const WorkbookFormatError& error) {
        // The message must name the limit, which tells this refusal from other format errors.
        EXPECT_NE(std::string(error.what()).find("больше 4096 байт"), std::string::npos) << error.what();
    }
}

} // namespace
