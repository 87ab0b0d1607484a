#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace kalvet {

/// Memory figures of this process: on Linux as the kernel reports them in /proc/self/status, on
/// Windows as its working set. Each is nullopt where the system gives no such figure (no /proc,
/// no such line in it).

/// A line of /proc/self/status given in kB ("VmRSS", "VmHWM"…), in bytes; nullopt on Windows.
std::optional<std::uint64_t> processStatusBytes(std::string_view key);

/// The resident set now (VmRSS; the working set on Windows), in bytes.
std::optional<std::uint64_t> residentBytes();

/// The largest resident set since the start or since resetPeakResident() (VmHWM; the peak
/// working set since the start on Windows), in bytes.
std::optional<std::uint64_t> peakResidentBytes();

/// Sets the kernel's peak resident figure to the present resident set; false where it cannot
/// (Windows).
bool resetPeakResident();

} // namespace kalvet
