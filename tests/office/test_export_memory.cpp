#include "office/template_export.h"
#include "office/zip_archive.h"
#include "process_memory.h"

#include "workbook_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRows = 200000;
constexpr std::size_t kColumns = 43;
constexpr long kAllowedGrowthKiB = 64 * 1024;

/// Rows made up on the fly into one reused buffer, so that the source itself needs no memory
/// that grows with the row count.
class MadeUpRows final : public kalvet::SheetRowSource {
public:
    MadeUpRows() : m_texts(kColumns) {}

    std::size_t rowCount() const override { return kRows; }
    bool nextRow(std::vector<kalvet::CellValue>& cells) override
    {
        if (m_row == kRows)
            return false;
        cells.clear();
        for (std::size_t c = 0; c < kColumns; ++c) {
            m_texts[c] = "Строка " + std::to_string(m_row) + ", поле " + std::to_string(c);
            cells.push_back(m_texts[c]);
        }
        ++m_row;
        return true;
    }

private:
    std::vector<std::string> m_texts;
    std::size_t m_row = 0;
};

TEST(ExportMemory, StaysBoundedWhateverTheRowCount)
{
    const fs::path folder = kalvet::test::makeTemporaryFolder();
    const fs::path report = folder / "REPORT.xlsx";
    kalvet::test::makeTemplate("styled", folder / "SPISO.xlsx");

    // The peak resident size reset first, so that it then shows the peak of the export alone.
    // Windows keeps the peak since the start instead: the growth measured from the resident
    // size now can then only come out larger than the export's own, never smaller.
#ifdef _WIN32
    EXPECT_FALSE(kalvet::resetPeakResident());
#else
    ASSERT_TRUE(kalvet::resetPeakResident());
#endif
    const std::optional<std::uint64_t> before = kalvet::residentBytes();
    MadeUpRows rows;
    kalvet::exportToTemplate((folder / "SPISO.xlsx").string(), report.string(), "Export", {"ФИО", "Пол"}, rows);
    const std::optional<std::uint64_t> peak = kalvet::peakResidentBytes();
    ASSERT_TRUE(before && peak);
    const long growthKiB = (static_cast<long>(*peak) - static_cast<long>(*before)) / 1024;
    RecordProperty("peak_growth_KiB", std::to_string(growthKiB));
    EXPECT_LT(growthKiB, kAllowedGrowthKiB) << "peak resident size grew by " << growthKiB << " KiB";

    // The sheet written is many times the allowed growth: it was never held whole.
    {
        const kalvet::ZipArchive archive(report.string(), kalvet::ZipArchive::Access::ReadOnly);
        const std::uint64_t sheetBytes = archive.entrySize(*archive.find("xl/worksheets/sheet1.xml"));
        EXPECT_GT(sheetBytes, static_cast<std::uint64_t>(kAllowedGrowthKiB) * 1024 * 4);
    } // closed first: Windows removes no open file
    fs::remove_all(folder);
}

} // namespace
