// The detached process start, as both platforms do it; what only one of them does is tested in
// test_process_launcher_posix.cpp and test_process_launcher_windows.cpp.
#include "detached_process_fixture.h"
#include "launcher_probe.h"

#include "platform/process_launcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QProcess>

#include <algorithm>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

using namespace kalvet::test;

namespace {

namespace fs = std::filesystem;
using kalvet::DetachedProcess;

constexpr const char* kHelperSwitch = "--start-detached-and-exit";

TEST_F(DetachedProcessTest, NothingStartedIsNotRunning)
{
    EXPECT_FALSE(DetachedProcess().running());
}

TEST_F(DetachedProcessTest, StartsProgramDetachedWithCleanInheritance)
{
    // A handle this program leaves inheritable, as a socket of a library might be.
    InheritanceProbe leak;
    setEnvironmentVariable("KALVET_PROBE_VALUE", "inherited");
    lingerWhenStarted();
    placeProbeIn(m_cwd);

    DetachedProcess process;
    process.start(m_name);
    setEnvironmentVariable("KALVET_PROBE_VALUE", std::nullopt);
    const ProcessId pid = waitForLingeringPid();
    ASSERT_NE(pid, 0);

    EXPECT_TRUE(process.running());
    EXPECT_EQ(record("arguments"), "0\n");
    EXPECT_TRUE(fs::equivalent(recordedPath("cwd"), m_cwd)) << record("cwd");
    EXPECT_EQ(record("environment"), "inherited");
    EXPECT_EQ(leak.inheritedBy(pid), "");
    EXPECT_EQ(detachedStartFault(pid), "");

    release();
    EXPECT_TRUE(eventually([&] { return !process.running(); }));
    EXPECT_EQ(record("done"), "done");
}

TEST_F(DetachedProcessTest, ProgramOutlivesTheObject)
{
    lingerWhenStarted();
    placeProbeIn(m_cwd);
    {
        DetachedProcess process;
        process.start(m_name);
    }
    const ProcessId pid = waitForLingeringPid();
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(processRuns(pid));
    release();
    EXPECT_TRUE(eventually([&] { return recorded("done"); }));
}

TEST_F(DetachedProcessTest, ProgramOutlivesTheStartingProgram)
{
    lingerWhenStarted();
    placeProbeIn(m_cwd);
    // This test program once more, as the program that starts the probe and ends at once. It
    // gets this program's standard input and outputs, no pipe.
    QProcess starter;
    starter.setProcessChannelMode(QProcess::ForwardedChannels);
    starter.setInputChannelMode(QProcess::ForwardedInputChannel);
    starter.start(QCoreApplication::applicationFilePath(),
                  {QString::fromLatin1(kHelperSwitch), QString::fromStdString(m_name)});
    ASSERT_TRUE(starter.waitForFinished(60000));
    ASSERT_EQ(starter.exitStatus(), QProcess::NormalExit);
    ASSERT_EQ(starter.exitCode(), 0);

    const ProcessId pid = waitForLingeringPid();
    ASSERT_NE(pid, 0);
    EXPECT_TRUE(processRuns(pid)) << "the program ended with the one that started it";
    release();
    EXPECT_TRUE(eventually([&] { return recorded("done"); }));
}

TEST_F(DetachedProcessTest, MissingProgramReportsFileNotFound)
{
    try {
        DetachedProcess().start("Orvik_Update.exe");
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Failed to execute Orvik_Update.exe : 2");
    }
}

/// The places a bare name is looked for in, in the launcher's order, by the names of the cases.
std::vector<std::string> lookupOrder()
{
    std::vector<std::string> places{"own", "cwd"};
    for (const auto& [place, folder] : systemLookupFolders())
        places.push_back(place);
    places.push_back("path");
    return places;
}

class DetachedProcessLookupTest : public DetachedProcessTest, public ::testing::WithParamInterface<std::string> {};

TEST_P(DetachedProcessLookupTest, FindsFirstProgramInOrder)
{
    // The program in the expected place and in every place looked at after it.
    const auto folders = lookupFolders();
    const auto expected
        = std::find_if(folders.begin(), folders.end(), [&](const auto& folder) { return folder.first == GetParam(); });
    ASSERT_NE(expected, folders.end());
    for (auto folder = expected; folder != folders.end(); ++folder)
        placeProbeIn(folder->second);

    DetachedProcess().start(m_name);
    ASSERT_TRUE(eventually([&] { return recorded("place"); }));
    EXPECT_TRUE(fs::equivalent(recordedPath("place"), expected->second / m_name)) << record("place");
}

INSTANTIATE_TEST_SUITE_P(Order, DetachedProcessLookupTest, ::testing::ValuesIn(lookupOrder()),
                         [](const auto& info) { return info.param; });

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc == 3 && std::string(argv[1]) == kHelperSwitch) {
        DetachedProcess process;
        process.start(argv[2]);
        return 0;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
