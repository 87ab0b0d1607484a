// What only the Windows start does: Cyrillic names through the wide API, and Windows' own
// error for a file that is no program.
#include "detached_process_fixture.h"
#include "launcher_probe.h"

#include "base/utf8_path.h"
#include "platform/process_launcher.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <windows.h>

using namespace kalvet::test;

namespace {

namespace fs = std::filesystem;
using kalvet::DetachedProcess;
using kalvet::utf8FromPath;

TEST_F(DetachedProcessTest, CyrillicFolderAndNameWork)
{
    const fs::path folder = m_cwd / L"Мои документы";
    fs::create_directories(folder);
    // The working folder is moved into the Cyrillic one because start() gets a bare name and must
    // find the program through the lookup.
    fs::current_path(folder);
    const std::string name = "Обновление.exe";
    placeProbe(folder / fs::path(u8"Обновление.exe"));
    DetachedProcess().start(name);
    ASSERT_TRUE(eventually([&] { return recorded("place"); }));
    // Compared as text, not with fs::equivalent: the probe's UTF-8 path must come back with each
    // Cyrillic letter intact.
    EXPECT_EQ(record("place"), utf8FromPath(folder / fs::path(u8"Обновление.exe")));
}

TEST_F(DetachedProcessTest, ReportsWindowsErrorOfAFileThatIsNoProgram)
{
    // The file begins with the MZ signature of a program but has no valid header after it, so it
    // is found and then refused by the system.
    std::ofstream(m_cwd / m_name, std::ios::binary) << "MZ garbage, no program";
    DetachedProcess process;
    try {
        process.start(m_name);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()),
                  "Failed to execute " + m_name + " : " + std::to_string(ERROR_BAD_EXE_FORMAT));
    }
    EXPECT_FALSE(process.running());
}

} // namespace
