#include "platform/process_launcher.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <ostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

namespace fs = std::filesystem;
using kalvet::DetachedProcess;

constexpr const char* kHelperSwitch = "--start-detached-and-exit";

fs::path makeTempFolder(const std::string& tag)
{
    std::string pattern = (fs::temp_directory_path() / ("kalvet-" + tag + "-XXXXXX")).string();
    if (!::mkdtemp(pattern.data()))
        throw std::runtime_error("mkdtemp failed");
    return pattern;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

void writeFile(const fs::path& path, const std::string& text, fs::perms permissions)
{
    std::ofstream(path) << text;
    fs::permissions(path, permissions);
}

/// Waits for a condition that a started process brings about; false if it never comes.
bool eventually(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

/// Field of /proc/<pid>/stat by its number in proc(5) (4 = ppid, 6 = session).
std::optional<long> statField(pid_t pid, int number)
{
    const std::string line = readFile("/proc/" + std::to_string(pid) + "/stat");
    const auto nameEnd = line.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(line.substr(nameEnd + 1));
    std::string field;
    for (int i = 3; i <= number && fields >> field; ++i) {}
    return fields ? std::optional<long>(std::stol(field)) : std::nullopt;
}

/// Each test gets a working directory, a PATH folder and a unique program name of its own;
/// the folder of the test executable is the program's own folder.
class DetachedProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousCwd = fs::current_path();
        m_previousPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        m_cwd = makeTempFolder("cwd");
        m_pathFolder = makeTempFolder("path");
        m_records = makeTempFolder("records");
        m_ownFolder = QCoreApplication::applicationDirPath().toStdString();
        m_name = "kalvet-probe-" + std::to_string(::getpid()) + ".exe";
        fs::current_path(m_cwd);
        ::setenv("PATH", (m_pathFolder.string() + ":/usr/bin:/bin").c_str(), 1);
    }

    void TearDown() override
    {
        fs::current_path(m_previousCwd);
        ::setenv("PATH", m_previousPath.c_str(), 1);
        std::error_code ignored;
        fs::remove(m_ownFolder / m_name, ignored);
        for (const fs::path& folder : {m_cwd, m_pathFolder, m_records})
            fs::remove_all(folder, ignored);
    }

    fs::path record(const std::string& name) const { return m_records / name; }

    /// A program that notes where it was found, then ends.
    void placeMarker(const fs::path& folder, const std::string& place, fs::perms permissions = fs::perms::owner_all)
    {
        writeFile(folder / m_name, "#!/bin/sh\necho " + place + " > '" + record("place").string() + "'\n", permissions);
    }

    /// A program that reports itself, then stays until the test creates the "release" file.
    void placeLingeringProgram(const fs::path& folder)
    {
        const std::string dir = m_records.string();
        writeFile(folder / m_name,
                  "#!/bin/sh\n"
                  "echo \"$#\" > '"
                      + dir
                      + "/arguments'\n"
                        "pwd > '"
                      + dir
                      + "/cwd'\n"
                        "echo \"$KALVET_PROBE_VALUE\" > '"
                      + dir
                      + "/environment'\n"
                        // A fresh shell without the script open, so that its descriptors are only
                        // those the program was given. Its output goes to the record through exec, so
                        // that ls looks while the shell holds no pipe end and no saved descriptor.
                        "exec /bin/sh -c '"
                        "ls /proc/$$/fd; "
                        "echo $$ > \""
                      + dir + "/pid.part\"; mv \"" + dir + "/pid.part\" \"" + dir
                      + "/pid\"; "
                        "while [ ! -e \""
                      + dir
                      + "/release\" ]; do sleep 0.02; done; "
                        "echo done > \""
                      + dir + "/done\"' > '" + dir + "/fds.part'\n",
                  fs::perms::owner_all);
    }

    pid_t waitForLingeringPid() const
    {
        if (!eventually([&] { return fs::exists(record("pid")); }))
            return 0;
        return std::stoi(readFile(record("pid")));
    }

    void release() const { writeFile(record("release"), "", fs::perms::owner_all); }

    fs::path m_previousCwd;
    std::string m_previousPath;
    fs::path m_cwd;
    fs::path m_pathFolder;
    fs::path m_records;
    fs::path m_ownFolder;
    std::string m_name;
};

TEST_F(DetachedProcessTest, NothingStartedIsNotRunning)
{
    EXPECT_FALSE(DetachedProcess().running());
}

TEST_F(DetachedProcessTest, StartsProgramDetachedWithCleanInheritance)
{
    // A descriptor this program leaves inheritable, as a socket of a library might be.
    const int leaked = ::open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    ::setenv("KALVET_PROBE_VALUE", "inherited", 1);
    placeLingeringProgram(m_cwd);

    DetachedProcess process;
    process.start(m_name);
    const pid_t pid = waitForLingeringPid();
    ::close(leaked);
    ::unsetenv("KALVET_PROBE_VALUE");
    ASSERT_GT(pid, 0);

    EXPECT_TRUE(process.running());
    EXPECT_EQ(readFile(record("arguments")), "0\n");
    EXPECT_EQ(fs::path(readFile(record("cwd")).substr(0, readFile(record("cwd")).size() - 1)), fs::canonical(m_cwd));
    EXPECT_EQ(readFile(record("environment")), "inherited\n");
    EXPECT_EQ(readFile(record("fds.part")), "0\n1\n2\n");
    EXPECT_NE(statField(pid, 4), std::optional<long>(::getpid())) << "must not be our child";
    EXPECT_NE(statField(pid, 6), std::optional<long>(::getsid(0))) << "must have its own session";

    release();
    EXPECT_TRUE(eventually([&] { return !process.running(); }));
    EXPECT_EQ(readFile(record("done")), "done\n");
}

TEST_F(DetachedProcessTest, ProgramOutlivesTheObject)
{
    placeLingeringProgram(m_cwd);
    {
        DetachedProcess process;
        process.start(m_name);
    }
    const pid_t pid = waitForLingeringPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0);
    release();
    EXPECT_TRUE(eventually([&] { return fs::exists(record("done")); }));
}

TEST_F(DetachedProcessTest, ProgramOutlivesTheStartingProgram)
{
    placeLingeringProgram(m_cwd);
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    std::vector<char*> argv{const_cast<char*>(self.c_str()), const_cast<char*>(kHelperSwitch), m_name.data(), nullptr};
    pid_t helper = 0;
    ASSERT_EQ(::posix_spawn(&helper, self.c_str(), nullptr, nullptr, argv.data(), environ), 0);
    int status = 0;
    ASSERT_EQ(::waitpid(helper, &status, 0), helper);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    const pid_t pid = waitForLingeringPid();
    ASSERT_GT(pid, 0);
    EXPECT_EQ(::kill(pid, 0), 0) << "the program ended with the one that started it";
    release();
    EXPECT_TRUE(eventually([&] { return fs::exists(record("done")); }));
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

struct LookupCase {
    bool inOwnFolder;
    bool inCwd;
    bool inPath;
    const char* expected;
};

void PrintTo(const LookupCase& lookup, std::ostream* out)
{
    *out << "own:" << lookup.inOwnFolder << " cwd:" << lookup.inCwd << " path:" << lookup.inPath;
}

class DetachedProcessLookupTest : public DetachedProcessTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(DetachedProcessLookupTest, FindsFirstExecutableInOrder)
{
    const LookupCase& lookup = GetParam();
    if (lookup.inOwnFolder)
        placeMarker(m_ownFolder, "own");
    if (lookup.inCwd)
        placeMarker(m_cwd, "cwd");
    if (lookup.inPath)
        placeMarker(m_pathFolder, "path");

    DetachedProcess().start(m_name);
    ASSERT_TRUE(eventually([&] { return !readFile(record("place")).empty(); }));
    EXPECT_EQ(readFile(record("place")), std::string(lookup.expected) + "\n");
}

INSTANTIATE_TEST_SUITE_P(Order, DetachedProcessLookupTest,
                         ::testing::Values(LookupCase{true, true, true, "own"}, LookupCase{false, true, true, "cwd"},
                                           LookupCase{false, false, true, "path"}),
                         [](const auto& info) { return std::string(info.param.expected); });

TEST_F(DetachedProcessTest, SkipsFileThatIsNotExecutable)
{
    placeMarker(m_ownFolder, "own", fs::perms::owner_read | fs::perms::owner_write);
    placeMarker(m_cwd, "cwd");
    DetachedProcess().start(m_name);
    ASSERT_TRUE(eventually([&] { return !readFile(record("place")).empty(); }));
    EXPECT_EQ(readFile(record("place")), "cwd\n");
}

TEST_F(DetachedProcessTest, RefusesWhenOnlyUnexecutableFilesExist)
{
    placeMarker(m_cwd, "cwd", fs::perms::owner_read | fs::perms::owner_write);
    try {
        DetachedProcess().start(m_name);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_EQ(std::string(error.what()), "Failed to execute " + m_name + " : 13");
    }
    EXPECT_FALSE(fs::exists(record("place")));
}

TEST_F(DetachedProcessTest, ReportsErrorOfExec)
{
    // Executable by its mode but no program format the system knows.
    writeFile(m_cwd / m_name,
              std::string("\x7f"
                          "ELF garbage",
                          12),
              fs::perms::owner_all);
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
