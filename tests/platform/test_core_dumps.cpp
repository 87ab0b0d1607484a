// A crash of the program leaves no core file: a helper that takes the program's start-up step
// and then crashes, in a folder of its own where core files are allowed without limit.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include <sys/wait.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct HelperRun {
    int status = 0;
    std::string output;
};

/// Runs the helper through the shell in `folder`, with core files allowed up to any size.
HelperRun runHelper(const fs::path& folder, const std::string& arguments)
{
    const std::string line = "cd '" + folder.string() + "' && ulimit -c unlimited && exec '" KALVET_CRASH_HELPER "' "
        + arguments + " 2>/dev/null";
    HelperRun run;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (pipe == nullptr)
        return run;
    char buffer[256];
    while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, pipe))
        run.output.append(buffer, n);
    run.status = ::pclose(pipe);
    return run;
}

/// The files of a folder whose names begin with "core".
std::vector<std::string> coreFiles(const fs::path& folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(folder))
        if (entry.path().filename().string().starts_with("core"))
            names.push_back(entry.path().filename().string());
    return names;
}

std::string corePattern()
{
    std::ifstream file("/proc/sys/kernel/core_pattern");
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

class CoreDumps : public testing::Test {
protected:
    void SetUp() override
    {
        std::random_device random;
        m_folder = fs::path(testing::TempDir()) / ("kalvet-core-" + std::to_string(random()));
        fs::create_directories(m_folder);
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(m_folder, ignored);
    }

    fs::path m_folder;
};

TEST_F(CoreDumps, StartUpStepLeavesTheProcessUndumpableWithNoCoreLimit)
{
    const HelperRun before = runHelper(m_folder, "--report");
    ASSERT_EQ(before.status, 0);
    EXPECT_EQ(before.output.rfind("dumpable=1 ", 0), 0u) << before.output;

    const HelperRun after = runHelper(m_folder, "--harden --report");
    ASSERT_EQ(after.status, 0);
    EXPECT_EQ(after.output, "dumpable=0 core=0/0\n");
}

TEST_F(CoreDumps, ACrashAfterTheStartUpStepWritesNoCoreFile)
{
    // Without the step the same crash writes one, or this machine writes none to the folder at
    // all and nothing can be shown here.
    const HelperRun plain = runHelper(m_folder, "");
    ASSERT_TRUE(WIFSIGNALED(plain.status) && WTERMSIG(plain.status) == SIGSEGV) << plain.status;
    if (coreFiles(m_folder).empty())
        GTEST_SKIP() << "this machine writes no core file into the working folder (core_pattern " << corePattern()
                     << ")";
    for (const std::string& name : coreFiles(m_folder))
        fs::remove(m_folder / name);

    const HelperRun hardened = runHelper(m_folder, "--harden");
    ASSERT_TRUE(WIFSIGNALED(hardened.status) && WTERMSIG(hardened.status) == SIGSEGV) << hardened.status;
    EXPECT_EQ(coreFiles(m_folder), std::vector<std::string>{});
}

} // namespace
