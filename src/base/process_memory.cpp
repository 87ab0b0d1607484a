#include "base/process_memory.h"

#include "base/text.h"

#include <fstream>
#include <string>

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

std::optional<std::uint64_t> residentBytes()
{
    return processStatusBytes("VmRSS");
}

std::optional<std::uint64_t> peakResidentBytes()
{
    return processStatusBytes("VmHWM");
}

bool resetPeakResident()
{
#ifdef _WIN32
    return false;
#else
    // Writing 5 to clear_refs sets VmHWM to the present VmRSS.
    std::ofstream clearRefs("/proc/self/clear_refs");
    clearRefs << "5";
    clearRefs.flush();
    return static_cast<bool>(clearRefs);
#endif
}

} // namespace kalvet
