#pragma once

#include <cstddef>

namespace kalvet::bench {

/// The resident set of this process (VmRSS of /proc/self/status), in bytes.
std::size_t residentBytes();

/// Measures how much the resident set grows while something is built and held. Memory freed
/// earlier and kept by the allocator is handed back first, so that it does not hide the growth.
class ResidentGrowth {
public:
    ResidentGrowth();
    /// Growth since construction, in bytes; 0 when the set shrank.
    std::size_t bytes() const;

private:
    std::size_t m_before;
};

} // namespace kalvet::bench
