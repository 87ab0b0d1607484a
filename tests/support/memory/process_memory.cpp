#include "process_memory.h"

#include "base/text.h"

#include <fstream>
#include <string>

#ifdef _WIN32
// Version 2 names the kernel32 forms of the process-status functions: no psapi.dll needed.
#define PSAPI_VERSION 2
#include <windows.h>
#include <psapi.h>
#endif

namespace kalvet {

std::optional<std::uint64_t> processStatusBytes(std::string_view key)
{
#ifdef _WIN32
    (void)key;
    return std::nullopt;
#else
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        // "VmRSS:	  123456 kB"
        const std::string_view text(line);
        if (text.size() <= key.size() || !text.starts_with(key) || text[key.size()] != ':')
            continue;
        std::string_view figure = trimmed(text.substr(key.size() + 1));
        if (!figure.ends_with(" kB"))
            return std::nullopt;
        figure = trimmed(figure.substr(0, figure.size() - 3));
        const auto kiB = parseInteger<std::uint64_t>(figure);
        if (!kiB)
            return std::nullopt;
        return *kiB * 1024;
    }
    return std::nullopt;
#endif
}

#ifdef _WIN32
namespace {

/// The working set figures of this process (Windows' resident set).
std::optional<PROCESS_MEMORY_COUNTERS> memoryCounters()
{
    PROCESS_MEMORY_COUNTERS counters{};
    counters.cb = sizeof counters;
    if (!GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof counters))
        return std::nullopt;
    return counters;
}

} // namespace
#endif

std::optional<std::uint64_t> residentBytes()
{
#ifdef _WIN32
    const auto counters = memoryCounters();
    return counters ? std::optional<std::uint64_t>(counters->WorkingSetSize) : std::nullopt;
#else
    return processStatusBytes("VmRSS");
#endif
}

std::optional<std::uint64_t> peakResidentBytes()
{
#ifdef _WIN32
    const auto counters = memoryCounters();
    return counters ? std::optional<std::uint64_t>(counters->PeakWorkingSetSize) : std::nullopt;
#else
    return processStatusBytes("VmHWM");
#endif
}

bool resetPeakResident()
{
#ifdef _WIN32
    return false; // Windows keeps the peak working set since the start, with no way to reset it
#else
    // Writing 5 to clear_refs sets VmHWM to the present VmRSS.
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
#endif
}

} // namespace kalvet
