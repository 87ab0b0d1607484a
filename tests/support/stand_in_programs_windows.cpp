#include "stand_in_programs.h"

#include "base/utf8_path.h"

#include <filesystem>
#include <fstream>
#include <system_error>

#include <windows.h>

namespace kalvet::test {

namespace {

namespace fs = std::filesystem;

/// An open handle to a process, closed when it goes.
class ProcessHandle {
public:
    ProcessHandle(ProcessId pid, DWORD access) : m_handle(::OpenProcess(access, FALSE, static_cast<DWORD>(pid))) {}
    ~ProcessHandle()
    {
        if (m_handle)
            ::CloseHandle(m_handle);
    }
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    HANDLE get() const { return m_handle; }

private:
    HANDLE m_handle;
};

/// Whether the process runs the stand-in updater of the folder `dir`.
bool runsUpdaterOf(HANDLE process, const std::string& dir)
{
    wchar_t image[MAX_PATH * 4];
    DWORD length = MAX_PATH * 4;
    std::error_code error;
    return process && ::QueryFullProcessImageNameW(process, 0, image, &length)
        && fs::equivalent(fs::path(std::wstring(image, length)), pathFromUtf8(dir) / "Orvik_Update.exe", error);
}

} // namespace

QString writeOpener(const TempDir& dir, int code, double sleepSeconds)
{
    // A program, as the Windows build starts its opener directly.
    const std::string path = dir.file("opener.exe");
    fs::copy_file(helperProgram(QStringLiteral("kalvet_opener_helper")).toStdString(), path,
                  fs::copy_options::overwrite_existing);
    std::ofstream(dir.file("opener.cfg")) << code << ' ' << static_cast<int>(sleepSeconds * 1000) << "\n";
    return QString::fromStdString(path);
}

void UpdaterStandIn::place(bool stays) const
{
    // The helper, told how long to stay.
    fs::copy_file(helperProgram(QStringLiteral("kalvet_updater_helper")).toStdString(), m_dir + "/Orvik_Update.exe",
                  fs::copy_options::overwrite_existing);
    std::ofstream(m_dir + "/Orvik_Update.cfg") << (stays ? 30000 : 0) << "\n";
}

bool UpdaterStandIn::isRun(ProcessId pid) const
{
    const ProcessHandle process(pid, PROCESS_QUERY_LIMITED_INFORMATION);
    return runsUpdaterOf(process.get(), m_dir);
}

void UpdaterStandIn::endIfRun(ProcessId pid) const
{
    // Looked at and ended through one handle, which keeps the id from passing to another.
    const ProcessHandle process(pid, PROCESS_TERMINATE | PROCESS_QUERY_LIMITED_INFORMATION | SYNCHRONIZE);
    if (runsUpdaterOf(process.get(), m_dir)) {
        ::TerminateProcess(process.get(), 1);
        ::WaitForSingleObject(process.get(), 10000);
    }
}

} // namespace kalvet::test
