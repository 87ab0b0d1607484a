#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kalvet {

/// Memory figures of this process as the Linux kernel reports them in /proc/self/status. Each
/// is nullopt where the system gives no such figure (Windows, no /proc, no such line in it).

/// A line of /proc/self/status given in kB ("VmRSS", "VmHWM"…), in bytes.
std::optional<std::uint64_t> processStatusBytes(std::string_view key);

/// The resident set now (VmRSS), in bytes.
std::optional<std::uint64_t> residentBytes();

/// The largest resident set since the start or since resetPeakResident() (VmHWM), in bytes.
std::optional<std::uint64_t> peakResidentBytes();

/// Sets the kernel's peak resident figure to the present resident set; false where it cannot.
bool resetPeakResident();

} // namespace kalvet
