/*
 * Tests replacing a zip entry with content that a producer function makes piece by piece. The
 * fixture writes a small archive with one entry through libzip, then each test swaps that entry
 * for a ZipStreamSource and commits. The results are read back through ZipArchive or from the raw
 * bytes of the file, which show the header version and whether a failed write changed anything.
 */
#include "base/utf8_path.h"
#include "office/zip_archive.h"
#include "office/zip_stream_source.h"

#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <zip.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace {

namespace fs = std::filesystem;
using kalvet::ZipArchive;
using kalvet::ZipStreamSource;

class ZipStreamSourceTest : public testing::Test {
protected:
    void SetUp() override
    {
        m_folder = kalvet::test::makeTemporaryFolder();
        m_path = m_folder / "archive.zip";
        int error = 0;
        zip_t* archive = zip_open(kalvet::utf8FromPath(m_path).c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
        ASSERT_NE(archive, nullptr);
        static const char kOld[] = "old content";
        // The final 0 leaves the buffer with the caller, and libzip reads it only in zip_close, so
        // it has to live until then; static storage ensures that.
        zip_source_t* source = zip_source_buffer(archive, kOld, std::strlen(kOld), 0);
        ASSERT_GE(zip_file_add(archive, "sheet.xml", source, 0), 0);
        ASSERT_EQ(zip_close(archive), 0);
    }
    void TearDown() override { fs::remove_all(m_folder); }

    /// Replaces the entry with what `source` produces and writes the archive.
    void writeEntry(ZipStreamSource& source)
    {
        ZipArchive archive(m_path.string(), ZipArchive::Access::ReadWrite);
        // The archive receives only the address of the source, so the source must outlive the
        // commit.
        archive.replaceEntry(*archive.find("sheet.xml"), &ZipStreamSource::callback, &source, 1);
        archive.commit();
    }

    std::string entryContent() const
    {
        const ZipArchive archive(m_path.string(), ZipArchive::Access::ReadOnly);
        return archive.readEntry(*archive.find("sheet.xml"));
    }

    /// "Version needed to extract" of the first local header: 45 means Zip64.
    int versionNeeded() const
    {
        const std::string bytes = kalvet::test::fileBytes(m_path);
        // The field is two bytes, low byte first: 2D 00 gives 45 | 0 << 8 = 45. The casts keep
        // bytes above 7F from turning negative.
        return static_cast<unsigned char>(bytes.at(4)) | static_cast<unsigned char>(bytes.at(5)) << 8;
    }

    fs::path m_folder;
    fs::path m_path;
};

/// Produces `pieces` numbered lines, one per call.
ZipStreamSource::Producer numberedLines(int pieces, std::string& expected)
{
    for (int i = 0; i < pieces; ++i)
        expected += "line " + std::to_string(i) + "\n";
    // The counter lives inside the lambda and pieces is captured by value, so the producer does
    // not depend on this call's variables. Returning false with nothing appended ends the content.
    return [pieces, next = 0](std::string& out) mutable {
        if (next == pieces)
            return false;
        out += "line " + std::to_string(next++) + "\n";
        return true;
    };
}

TEST_F(ZipStreamSourceTest, WritesWhatTheProducerMakesWithPlainHeaders)
{
    std::string expected;
    // The lines add up to over two million bytes, far beyond the expected size of 1000, so the
    // content must arrive whole even when the estimate is too low.
    ZipStreamSource source(numberedLines(200000, expected), 1000);
    writeEntry(source);
    EXPECT_EQ(entryContent(), expected);
    EXPECT_LT(versionNeeded(), 45);
}

TEST_F(ZipStreamSourceTest, GivesEntriesExpectedBeyondFourGigabytesZip64Headers)
{
    std::string expected;
    // 5 << 30 is 5,368,709,120, above the 32-bit limit of 4,294,967,295. The real content is 70
    // bytes, so only the estimate can bring about the Zip64 header.
    ZipStreamSource source(numberedLines(10, expected), 5ull << 30);
    writeEntry(source);
    EXPECT_EQ(entryContent(), expected);
    EXPECT_EQ(versionNeeded(), 45);
}

TEST_F(ZipStreamSourceTest, AProducerFailureLeavesTheArchiveAsItWas)
{
    const std::string before = kalvet::test::fileBytes(m_path);
    int calls = 0;
    ZipStreamSource source(
        [&calls](std::string& out) {
            // Fails after 49,999 pieces of ten bytes, when much of the content has already been
            // handed over.
            if (++calls == 50000)
                throw std::runtime_error("row source failed");
            out += "some text\n";
            return true;
        },
        1000);
    EXPECT_THROW(writeEntry(source), std::runtime_error);
    try {
        // The source still holds the failure after writeEntry has thrown it.
        source.rethrowFailure();
        ADD_FAILURE() << "the failure was not kept";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "row source failed");
    }
    EXPECT_EQ(kalvet::test::fileBytes(m_path), before);
    // The archive must be the only file in the folder, so no temporary output may stay behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(m_folder), fs::directory_iterator()), 1);
}

} // namespace
