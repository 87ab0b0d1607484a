#include "resident_memory.h"

#include <malloc.h>

#include <fstream>
#include <stdexcept>
#include <string>

namespace kalvet::bench {

std::size_t residentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0)
            return std::stoull(line.substr(6)) * 1024; // the kernel gives kB
    }
    throw std::runtime_error("VmRSS is missing from /proc/self/status");
}

ResidentGrowth::ResidentGrowth()
{
    malloc_trim(0);
    m_before = residentBytes();
}

std::size_t ResidentGrowth::bytes() const
{
    const std::size_t now = residentBytes();
    return now > m_before ? now - m_before : 0;
}

} // namespace kalvet::bench
