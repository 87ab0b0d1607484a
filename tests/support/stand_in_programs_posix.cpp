#include "stand_in_programs.h"

#include <QFile>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <system_error>
#include <thread>

#include <csignal>

namespace kalvet::test {

namespace fs = std::filesystem;

QString writeOpener(const TempDir& dir, int code, double sleepSeconds)
{
    const std::string path = dir.file("opener.sh");
    std::ofstream(path) << "#!/bin/sh\necho \"$@\" >> '" << dir.file("opened.txt") << "'\nsleep " << sleepSeconds
                        << "\nexit " << code << "\n";
    fs::permissions(path, fs::perms::owner_all);
    return QString::fromStdString(path);
}

void UpdaterStandIn::place(bool stays) const
{
    const std::string path = m_dir + "/Orvik_Update.exe";
    std::ofstream(path) << "#!/bin/sh\necho $$ >> updater-runs.txt\n" << (stays ? "exec sleep 30\n" : "exit 0\n");
    QFile::setPermissions(QString::fromStdString(path),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup);
}

bool UpdaterStandIn::isRun(ProcessId pid) const
{
    // A run works in the folder (it is a script, then sleep: its program file tells nothing).
    std::error_code error;
    return processRuns(pid) && fs::equivalent("/proc/" + std::to_string(pid) + "/cwd", m_dir, error);
}

void UpdaterStandIn::endIfRun(ProcessId pid) const
{
    if (!isRun(pid))
        return;
    ::kill(static_cast<pid_t>(pid), SIGKILL);
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (processRuns(pid) && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

} // namespace kalvet::test
