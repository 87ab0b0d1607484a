#include "platform/process_launcher.h"

#include "base/utf8_path.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <random>
#include <sstream>
#include <string>
#include <thread>

#include <windows.h>

namespace {

namespace fs = std::filesystem;
using kalvet::DetachedProcess;
using kalvet::pathFromUtf8;
using kalvet::utf8FromPath;

constexpr const char* kHelperSwitch = "--start-detached-and-exit";

fs::path makeTempFolder(const std::wstring& tag)
{
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / (L"kalvet-" + tag + L"-" + std::to_wstring(random()));
    fs::create_directories(folder);
    return folder;
}

std::string readFile(const fs::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

/// Waits for a condition that a started process brings about; false if it never comes.
bool eventually(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

fs::path ownFolder()
{
    return fs::path(QCoreApplication::applicationDirPath().toStdWString());
}

/// The system folder (System32), the first of the system's own folders a bare name is looked
/// for in.
fs::path systemFolder()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return fs::path(std::wstring(folder, length < MAX_PATH ? length : 0));
}

/// Whether the process with this id still runs.
bool processRuns(DWORD pid)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, pid);
    if (!process)
        return false;
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}

/// Each test gets a working directory, a PATH folder, a records folder and a unique program
/// name of its own; the folder of the test executable is the program's own folder.
class DetachedProcessTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_previousCwd = fs::current_path();
        m_previousPath = variable(L"PATH");
        m_cwd = makeTempFolder(L"cwd");
        m_pathFolder = makeTempFolder(L"path");
        m_records = makeTempFolder(L"records");
        m_name = "kalvet-probe-" + std::to_string(::GetCurrentProcessId()) + ".exe";
        fs::current_path(m_cwd);
        ::SetEnvironmentVariableW(L"PATH", (m_pathFolder.wstring() + L";" + m_previousPath).c_str());
        ::SetEnvironmentVariableW(L"KALVET_PROBE_RECORDS", m_records.c_str());
    }

    void TearDown() override
    {
        release();
        fs::current_path(m_previousCwd);
        ::SetEnvironmentVariableW(L"PATH", m_previousPath.c_str());
        ::SetEnvironmentVariableW(L"KALVET_PROBE_LINGER", nullptr);
        std::error_code ignored;
        // A lingering probe may take a moment to go after its release.
        for (const fs::path& folder : {ownFolder(), systemFolder()})
            eventually([&] { return !fs::exists(folder / m_name) || fs::remove(folder / m_name, ignored); });
        for (const fs::path& folder : {m_cwd, m_pathFolder, m_records}) {
            eventually([&] {
                fs::remove_all(folder, ignored);
                return !fs::exists(folder);
            });
        }
    }

    static std::wstring variable(const wchar_t* name)
    {
        const DWORD length = ::GetEnvironmentVariableW(name, nullptr, 0);
        std::wstring value(length, L'\0');
        value.resize(::GetEnvironmentVariableW(name, value.data(), length));
        return value;
    }

    fs::path record(const std::string& name) const { return m_records / name; }

    /// The probe program under the test's name in `folder`.
    void placeProbe(const fs::path& folder)
    {
        fs::copy_file(ownFolder() / KALVET_PROBE_PROGRAM, folder / m_name, fs::copy_options::overwrite_existing);
    }

    DWORD waitForLingeringPid() const
    {
        if (!eventually([&] { return fs::exists(record("pid")); }))
            return 0;
        return static_cast<DWORD>(std::stoul(readFile(record("pid"))));
    }

    void release() const { std::ofstream(record("release")) << ""; }

    fs::path m_previousCwd;
    std::wstring m_previousPath;
    fs::path m_cwd;
    fs::path m_pathFolder;
    fs::path m_records;
    std::string m_name;
};

TEST_F(DetachedProcessTest, NothingStartedIsNotRunning)
{
    EXPECT_FALSE(DetachedProcess().running());
}

TEST_F(DetachedProcessTest, StartsProgramWithoutArgumentsOrInheritedHandles)
{
    // A handle this program leaves inheritable, as a socket of a library might be: the write
    // end of a pipe. Were it inherited, the pipe would not break when we close our end.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(::CreatePipe(&readEnd, &writeEnd, &inheritable, 0));
    ::SetEnvironmentVariableW(L"KALVET_PROBE_VALUE", L"inherited");
    ::SetEnvironmentVariableW(L"KALVET_PROBE_LINGER", L"1");
    placeProbe(m_cwd);

    DetachedProcess process;
    process.start(m_name);
    ::SetEnvironmentVariableW(L"KALVET_PROBE_VALUE", nullptr);
    const DWORD pid = waitForLingeringPid();
    ASSERT_NE(pid, 0u);
    ::CloseHandle(writeEnd);
    DWORD available = 0;
    const BOOL peeked = ::PeekNamedPipe(readEnd, nullptr, 0, nullptr, &available, nullptr);
    const DWORD peekError = ::GetLastError();
    ::CloseHandle(readEnd);
    EXPECT_FALSE(peeked) << "the started program holds our pipe";
    EXPECT_EQ(peekError, static_cast<DWORD>(ERROR_BROKEN_PIPE));

    EXPECT_TRUE(process.running());
    EXPECT_EQ(readFile(record("arguments")), "0\n");
    EXPECT_TRUE(fs::equivalent(pathFromUtf8(readFile(record("cwd"))), m_cwd));
    EXPECT_EQ(readFile(record("environment")), "inherited");

    release();
    EXPECT_TRUE(eventually([&] { return !process.running(); }));
    EXPECT_EQ(readFile(record("done")), "done");
}

TEST_F(DetachedProcessTest, ProgramOutlivesTheObject)
{
    ::SetEnvironmentVariableW(L"KALVET_PROBE_LINGER", L"1");
    placeProbe(m_cwd);
    {
        DetachedProcess process;
        process.start(m_name);
    }
    const DWORD pid = waitForLingeringPid();
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(processRuns(pid));
    release();
    EXPECT_TRUE(eventually([&] { return fs::exists(record("done")); }));
}

TEST_F(DetachedProcessTest, ProgramOutlivesTheStartingProgram)
{
    ::SetEnvironmentVariableW(L"KALVET_PROBE_LINGER", L"1");
    placeProbe(m_cwd);
    // This test program once more, as the program that starts the probe and ends at once.
    wchar_t self[MAX_PATH * 4] = {};
    ::GetModuleFileNameW(nullptr, self, MAX_PATH * 4);
    std::wstring commandLine
        = L"\"" + std::wstring(self) + L"\" " + fs::path(kHelperSwitch).wstring() + L" " + fs::path(m_name).wstring();
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    ASSERT_TRUE(
        ::CreateProcessW(self, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info));
    ::CloseHandle(info.hThread);
    ASSERT_EQ(::WaitForSingleObject(info.hProcess, 60000), WAIT_OBJECT_0);
    DWORD code = 1;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    ASSERT_EQ(code, 0u);

    const DWORD pid = waitForLingeringPid();
    ASSERT_NE(pid, 0u);
    EXPECT_TRUE(processRuns(pid)) << "the program ended with the one that started it";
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
    bool inSystemFolder;
    bool inPath;
    const char* expected;
};

void PrintTo(const LookupCase& lookup, std::ostream* out)
{
    *out << "own:" << lookup.inOwnFolder << " cwd:" << lookup.inCwd << " system:" << lookup.inSystemFolder
         << " path:" << lookup.inPath;
}

class DetachedProcessLookupTest : public DetachedProcessTest, public ::testing::WithParamInterface<LookupCase> {};

TEST_P(DetachedProcessLookupTest, FindsFirstProgramInOrder)
{
    const LookupCase& lookup = GetParam();
    if (lookup.inOwnFolder)
        placeProbe(ownFolder());
    if (lookup.inCwd)
        placeProbe(m_cwd);
    if (lookup.inSystemFolder)
        placeProbe(systemFolder());
    if (lookup.inPath)
        placeProbe(m_pathFolder);
    const std::string expectedPlace = lookup.expected;
    const fs::path expected = expectedPlace == "own" ? ownFolder()
        : expectedPlace == "cwd"                     ? m_cwd
        : expectedPlace == "system"                  ? systemFolder()
                                                     : m_pathFolder;

    DetachedProcess().start(m_name);
    ASSERT_TRUE(eventually([&] { return fs::exists(record("place")); }));
    EXPECT_TRUE(fs::equivalent(pathFromUtf8(readFile(record("place"))), expected / m_name))
        << readFile(record("place"));
}

INSTANTIATE_TEST_SUITE_P(Order, DetachedProcessLookupTest,
                         ::testing::Values(LookupCase{true, true, true, true, "own"},
                                           LookupCase{false, true, true, true, "cwd"},
                                           LookupCase{false, false, true, true, "system"},
                                           LookupCase{false, false, false, true, "path"}),
                         [](const auto& info) { return std::string(info.param.expected); });

TEST_F(DetachedProcessTest, CyrillicFolderAndNameWork)
{
    const fs::path folder = m_cwd / L"Мои документы";
    fs::create_directories(folder);
    fs::current_path(folder);
    const std::string name = "Обновление.exe";
    fs::copy_file(ownFolder() / KALVET_PROBE_PROGRAM, folder / fs::path(u8"Обновление.exe"));
    DetachedProcess().start(name);
    ASSERT_TRUE(eventually([&] { return fs::exists(record("place")); }));
    EXPECT_EQ(readFile(record("place")), utf8FromPath(folder / fs::path(u8"Обновление.exe")));
}

TEST_F(DetachedProcessTest, ReportsWindowsErrorOfAFileThatIsNoProgram)
{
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
