#include "process_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>

namespace {

bool hasProcStatus()
{
#ifdef _WIN32
    return false;
#else
    std::error_code ignored;
    return std::filesystem::exists("/proc/self/status", ignored);
#endif
}

/// Where the test block's address goes, so that the compiler keeps the block and its writes.
char* volatile escapedBlock = nullptr;

TEST(ProcessMemory, ReadsFiguresOrGivesNothing)
{
    struct Case {
        std::string_view key;
        bool present;
    };
    const Case cases[] = {
        {"VmRSS", true},      {"VmHWM", true}, {"VmRS", false}, // a prefix of a key is not the key
        {"Name", false},                                        // a line that is not a figure in kB
        {"NoSuchKey", false}, {"", false},
    };
    for (const Case& c : cases) {
        const auto bytes = kalvet::processStatusBytes(c.key);
        EXPECT_EQ(bytes.has_value(), c.present && hasProcStatus()) << c.key;
        if (bytes) {
            EXPECT_GT(*bytes, 0u) << c.key;
            EXPECT_EQ(*bytes % 1024, 0u) << c.key; // the kernel counts in kB
        }
    }
#ifdef _WIN32
    // Windows gives the working set instead.
    EXPECT_GT(kalvet::residentBytes().value_or(0), 0u);
    EXPECT_GE(kalvet::peakResidentBytes().value_or(0), kalvet::residentBytes().value_or(0));
#else
    EXPECT_EQ(kalvet::residentBytes(), kalvet::processStatusBytes("VmRSS"));
#endif
}

TEST(ProcessMemory, SeesTheResidentSetGrowAndThePeakReset)
{
#ifdef _WIN32
    // Windows keeps the peak since the start: it cannot be reset.
    const bool resettable = false;
    EXPECT_FALSE(kalvet::resetPeakResident());
#else
    if (!hasProcStatus())
        GTEST_SKIP() << "this system has no /proc";
    const bool resettable = true;
    ASSERT_TRUE(kalvet::resetPeakResident());
#endif
    constexpr std::size_t kSize = 64u << 20;
    const std::uint64_t before = kalvet::residentBytes().value();
    {
        const std::unique_ptr<char[]> block(new char[kSize]);
        std::memset(block.get(), 1, kSize); // touched, so resident
        escapedBlock = block.get();
        EXPECT_GE(kalvet::residentBytes().value(), before + kSize / 2);
    }
    const std::uint64_t peak = kalvet::peakResidentBytes().value();
    EXPECT_GE(peak, before + kSize / 2);
    if (!resettable)
        return;
    ASSERT_TRUE(kalvet::resetPeakResident());
    EXPECT_LT(kalvet::peakResidentBytes().value(), peak - kSize / 2); // the block was freed
}

} // namespace
