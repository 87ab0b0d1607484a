#include "process_probe.h"

#include <system_error>

#include <windows.h>
#include <tlhelp32.h>

namespace kalvet::test {

namespace {

/// The id of the process that started `pid`, from a snapshot of the system's processes; 0 when
/// there is no such process.
ProcessId parentOf(ProcessId pid)
{
    const HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE)
        return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    ProcessId parent = 0;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (entry.th32ProcessID == pid) {
            parent = entry.th32ParentProcessID;
            break;
        }
    }
    ::CloseHandle(snapshot);
    return parent;
}

} // namespace

bool processRuns(ProcessId pid)
{
    const HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    const bool runs = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return runs;
}

std::string detachedStartFault(ProcessId pid)
{
    // Windows keeps the id of the starting process only as a record: nothing waits for the
    // child or is signalled through it.
    const ProcessId parent = parentOf(pid);
    if (parent == static_cast<ProcessId>(::GetCurrentProcessId()))
        return {};
    return "it was started by process " + std::to_string(parent) + ", not by this program";
}

struct InheritanceProbe::Pipe {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
};

InheritanceProbe::InheritanceProbe() : m_pipe(std::make_unique<Pipe>())
{
    // Both ends inheritable: only a program that is given no handle at all inherits neither.
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    if (!::CreatePipe(&m_pipe->readEnd, &m_pipe->writeEnd, &inheritable, 0))
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), "CreatePipe");
}

InheritanceProbe::~InheritanceProbe()
{
    for (const HANDLE handle : {m_pipe->readEnd, m_pipe->writeEnd})
        if (handle)
            ::CloseHandle(handle);
}

std::string InheritanceProbe::inheritedBy([[maybe_unused]] ProcessId pid)
{
    if (m_pipe->writeEnd) {
        ::CloseHandle(m_pipe->writeEnd);
        m_pipe->writeEnd = nullptr;
    }
    DWORD available = 0;
    const BOOL peeked = ::PeekNamedPipe(m_pipe->readEnd, nullptr, 0, nullptr, &available, nullptr);
    const DWORD peekError = ::GetLastError();
    if (peeked)
        return "it holds this program's pipe";
    if (peekError != ERROR_BROKEN_PIPE)
        return "the pipe gives error " + std::to_string(peekError) + ", not a broken pipe";
    return {};
}

} // namespace kalvet::test
