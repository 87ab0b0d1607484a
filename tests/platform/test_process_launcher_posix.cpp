// What only the POSIX start does: a file must be executable to be taken, and exec may refuse.
#include "detached_process_fixture.h"

#include "platform/process_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

using namespace kalvet::test;

namespace {

namespace fs = std::filesystem;
using kalvet::DetachedProcess;

// No execute bit for anyone: a file with this mode is there to be found but cannot be run.
constexpr fs::perms kReadWrite = fs::perms::owner_read | fs::perms::owner_write;

TEST_F(DetachedProcessTest, SkipsFileThatIsNotExecutable)
{
    // The lookup tries m_ownFolder before the working folder, so this copy would win if its mode
    // were not looked at.
    fs::permissions(placeProbeIn(m_ownFolder), kReadWrite);
    placeProbeIn(m_cwd);
    DetachedProcess().start(m_name);
    ASSERT_TRUE(eventually([&] { return recorded("place"); }));
    EXPECT_TRUE(fs::equivalent(recordedPath("place"), m_cwd / m_name)) << record("place");
}

TEST_F(DetachedProcessTest, RefusesWhenOnlyUnexecutableFilesExist)
{
    fs::permissions(placeProbeIn(m_cwd), kReadWrite);
    try {
        DetachedProcess().start(m_name);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        // 13 is EACCES on Linux: a file was there but not executable, unlike the 2 reported for a
        // name found nowhere.
        EXPECT_EQ(std::string(error.what()), "Failed to execute " + m_name + " : 13");
    }
    EXPECT_FALSE(recorded("place"));
}

// The literal is split after \x7f because the E that follows is a hex digit and would join the
// escape. The length is 1 + 11 = 12 bytes; error 8 is ENOEXEC on Linux.
TEST_F(DetachedProcessTest, ReportsErrorOfExec)
{
    // Executable by its mode but no program format the system knows.
    std::ofstream(m_cwd / m_name) << std::string("\x7f"
                                                 "ELF garbage",
                                                 12);
    fs::permissions(m_cwd / m_name, fs::perms::owner_all);
    DetachedProcess process;
    try {
        process.start(m_name);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to execute " + m_name + " : 8");
    }
    EXPECT_FALSE(process.running());
}

} // namespace
