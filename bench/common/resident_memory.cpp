#include "resident_memory.h"

#include "process_memory.h"

#include <malloc.h>

#include <optional>
#include <stdexcept>

namespace kalvet::bench {

namespace {

std::size_t required(std::optional<std::uint64_t> bytes, const char* what)
{
    if (!bytes)
        throw std::runtime_error(std::string("this system gives no ") + what + " of the process");
    return static_cast<std::size_t>(*bytes);
}

std::size_t growth(std::size_t before, std::size_t now)
{
    return now > before ? now - before : 0;
}

} // namespace

ResidentGrowth::ResidentGrowth()
{
    malloc_trim(0);
    m_before = required(residentBytes(), "resident set");
}

std::size_t ResidentGrowth::bytes() const
{
    return growth(m_before, required(residentBytes(), "resident set"));
}

PeakResidentGrowth::PeakResidentGrowth()
{
    if (!resetPeakResident())
        throw std::runtime_error("this system cannot reset the peak resident set of the process");
    m_before = required(residentBytes(), "resident set");
}

std::size_t PeakResidentGrowth::bytes() const
{
    return growth(m_before, required(peakResidentBytes(), "peak resident set"));
}

} // namespace kalvet::bench
