/*
 * Gives each test private folders, a program name and a changed process environment, then undoes
 * the changes. Test and probe communicate through files in the records folder: the probe writes
 * its records there, and the test polls for them with eventually() and creates "release" to let a
 * lingering probe end. The working directory and PATH belong to the whole process, so SetUp saves
 * both before changing them and TearDown puts them back.
 */
#include "detached_process_fixture.h"

#include "launcher_probe.h"

#include "base/utf8_path.h"
#include "host_command.h"

#include <QCoreApplication>
#include <QDir>

#include <chrono>
#include <fstream>
#include <iterator>
#include <system_error>
#include <thread>

namespace kalvet::test {

namespace fs = std::filesystem;

bool eventually(const std::function<bool()>& condition)
{
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The condition is tested before the clock, so it runs at least once, and one that already
    // holds returns without sleeping.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > giveUp)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void DetachedProcessTest::SetUp()
{
    m_previousCwd = fs::current_path();
    m_previousPath = environmentVariable("PATH");
    m_cwd = freshTemporaryFolder("kalvet-cwd");
    m_pathFolder = freshTemporaryFolder("kalvet-path");
    m_records = freshTemporaryFolder("kalvet-records");
    m_ownFolder = pathFromUtf8(QCoreApplication::applicationDirPath().toStdString());
    // Test processes may share the program's own folder; the process id in the name keeps runs
    // side by side from replacing each other's probe.
    m_name = "kalvet-probe-" + std::to_string(QCoreApplication::applicationPid()) + ".exe";
    fs::current_path(m_cwd);
    setEnvironmentVariable("PATH",
                           utf8FromPath(m_pathFolder) + QDir::listSeparator().toLatin1() + m_previousPath.value_or(""));
    setEnvironmentVariable("KALVET_PROBE_RECORDS", utf8FromPath(m_records));
}

void DetachedProcessTest::TearDown()
{
    // A probe that a failed test left lingering is let go before its files are removed.
    if (recorded("pid")) {
        release();
        eventually([&] { return recorded("done"); });
    }
    // Windows does not remove a folder that is a process's working directory, so m_cwd is left
    // before it is deleted.
    fs::current_path(m_previousCwd);
    setEnvironmentVariable("PATH", m_previousPath);
    for (const char* name : {"KALVET_PROBE_RECORDS", "KALVET_PROBE_LINGER", "KALVET_PROBE_VALUE"})
        setEnvironmentVariable(name, std::nullopt);
    // With an error code a failed removal does not throw, so eventually() can try again until its
    // limit.
    std::error_code ignored;
    // Windows removes a program's file only once the program has gone.
    for (const auto& [place, folder] : lookupFolders())
        eventually([&] { return !fs::exists(folder / m_name) || fs::remove(folder / m_name, ignored); });
    for (const fs::path& folder : {m_cwd, m_pathFolder, m_records}) {
        eventually([&] {
            fs::remove_all(folder, ignored);
            return !fs::exists(folder);
        });
    }
}

std::vector<std::pair<std::string, fs::path>> DetachedProcessTest::lookupFolders() const
{
    std::vector<std::pair<std::string, fs::path>> folders{{"own", m_ownFolder}, {"cwd", m_cwd}};
    for (auto& system : systemLookupFolders())
        folders.push_back(std::move(system));
    folders.emplace_back("path", m_pathFolder);
    return folders;
}

fs::path DetachedProcessTest::placeProbeIn(const fs::path& folder) const
{
    const fs::path file = folder / m_name;
    placeProbe(file);
    return file;
}

void DetachedProcessTest::lingerWhenStarted() const
{
    setEnvironmentVariable("KALVET_PROBE_LINGER", "1");
}

ProcessId DetachedProcessTest::waitForLingeringPid() const
{
    if (!eventually([&] { return recorded("pid"); }))
        return 0;
    // The probe renames the finished record into place, so the text is whole. stoll stops at the
    // line end that a shell probe adds: "412\n" gives 412.
    return std::stoll(record("pid"));
}

void DetachedProcessTest::release() const
{
    std::ofstream(m_records / "release") << "";
}

bool DetachedProcessTest::recorded(const std::string& name) const
{
    return fs::exists(m_records / name);
}

std::string DetachedProcessTest::record(const std::string& name) const
{
    std::ifstream file(m_records / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

fs::path DetachedProcessTest::recordedPath(const std::string& name) const
{
    return pathFromUtf8(record(name));
}

} // namespace kalvet::test
