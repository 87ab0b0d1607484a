#include "platform/process_launcher.h"

#include <QCoreApplication>
#include <QString>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <windows.h>

namespace kalvet {

namespace {

namespace fs = std::filesystem;

std::wstring toWide(const std::string& utf8)
{
    return QString::fromStdString(utf8).toStdWString();
}

[[noreturn]] void throwStartFailure(const std::string& name, unsigned long error)
{
    throw std::runtime_error("Failed to execute " + name + " : " + std::to_string(error));
}

fs::path ownExecutableFolder()
{
    if (QCoreApplication::instance())
        return fs::path(QCoreApplication::applicationDirPath().toStdWString());
    std::wstring buffer(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return {};
        if (length < buffer.size()) {
            buffer.resize(length);
            return fs::path(buffer).parent_path();
        }
        buffer.resize(buffer.size() * 2);
    }
}

/// A folder the system names through `query` (GetSystemDirectoryW, GetWindowsDirectoryW); empty
/// when the call fails.
fs::path systemFolder(UINT(WINAPI* query)(LPWSTR, UINT))
{
    std::wstring buffer(MAX_PATH, L'\0');
    UINT length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    if (length >= buffer.size()) {
        buffer.resize(length);
        length = query(buffer.data(), static_cast<UINT>(buffer.size()));
    }
    if (length == 0 || length >= buffer.size())
        return {};
    buffer.resize(length);
    return fs::path(buffer);
}

/// The folders searched for a bare name, in the order CreateProcessW searches them: own folder,
/// working directory, the system folder (System32), the 16-bit system folder, the Windows
/// folder, then PATH.
std::vector<fs::path> searchFolders()
{
    std::vector<fs::path> folders;
    if (const fs::path own = ownExecutableFolder(); !own.empty())
        folders.push_back(own);
    std::error_code error;
    if (const fs::path cwd = fs::current_path(error); !error)
        folders.push_back(cwd);
    if (const fs::path system = systemFolder(::GetSystemDirectoryW); !system.empty())
        folders.push_back(system);
    if (const fs::path windows = systemFolder(::GetWindowsDirectoryW); !windows.empty()) {
        folders.push_back(windows / L"System");
        folders.push_back(windows);
    }
    const DWORD length = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (length > 0) {
        std::wstring path(length, L'\0');
        path.resize(::GetEnvironmentVariableW(L"PATH", path.data(), length));
        size_t begin = 0;
        while (begin <= path.size()) {
            size_t end = path.find(L';', begin);
            if (end == std::wstring::npos)
                end = path.size();
            std::wstring entry = path.substr(begin, end - begin);
            // Entries may be quoted when they hold a ';'-free path with blanks.
            if (entry.size() >= 2 && entry.front() == L'"' && entry.back() == L'"')
                entry = entry.substr(1, entry.size() - 2);
            if (!entry.empty())
                folders.emplace_back(entry);
            begin = end + 1;
        }
    }
    return folders;
}

bool isRegularFile(const fs::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

/// Resolves the command to the file to run, or throws the start failure.
fs::path findExecutable(const std::string& name)
{
    if (name.empty())
        throwStartFailure(name, ERROR_FILE_NOT_FOUND);
    const fs::path asGiven(toWide(name));
    if (name.find_first_of("/\\:") != std::string::npos) {
        if (!isRegularFile(asGiven))
            throwStartFailure(name, ERROR_FILE_NOT_FOUND);
        return asGiven;
    }
    for (const fs::path& folder : searchFolders()) {
        const fs::path candidate = folder / asGiven;
        if (isRegularFile(candidate))
            return candidate;
    }
    throwStartFailure(name, ERROR_FILE_NOT_FOUND);
}

/// A process handle closed when it goes out of scope.
class ProcessHandle {
public:
    explicit ProcessHandle(HANDLE handle) noexcept : m_handle(handle) {}
    ProcessHandle(const ProcessHandle&) = delete;
    ProcessHandle& operator=(const ProcessHandle&) = delete;
    ~ProcessHandle()
    {
        if (m_handle)
            ::CloseHandle(m_handle);
    }
    HANDLE get() const noexcept { return m_handle; }

private:
    HANDLE m_handle;
};

} // namespace

/// The handle keeps the process object alive, so its id cannot pass to another process while
/// this program holds it; closing it (when this program ends) does not stop the process.
struct DetachedProcess::Started {
    explicit Started(HANDLE handle) : process(handle) {}
    ProcessHandle process;
};

DetachedProcess::DetachedProcess() = default;
DetachedProcess::~DetachedProcess() = default;

void DetachedProcess::start(const std::string& commandName)
{
    const fs::path program = findExecutable(commandName);
    // The command line is the bare name as given, as the program would see it from a shell.
    std::wstring commandLine = L"\"" + toWide(commandName) + L"\"";

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    // No handle of this program is inherited; the updater gets a process group of its own,
    // so a console break sent to this program does not reach it.
    const BOOL started = ::CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                                          CREATE_NEW_PROCESS_GROUP, nullptr, nullptr, &startup, &info);
    if (!started)
        throwStartFailure(commandName, ::GetLastError());
    ::CloseHandle(info.hThread);
    m_started = std::make_unique<Started>(info.hProcess);
}

bool DetachedProcess::running() const
{
    return m_started && ::WaitForSingleObject(m_started->process.get(), 0) == WAIT_TIMEOUT;
}

} // namespace kalvet
