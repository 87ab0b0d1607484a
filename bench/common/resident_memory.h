#pragma once

#include <cstddef>

namespace kalvet::bench {

/// Measures how much the resident set grows while something is built and held. Memory freed
/// earlier and kept by the allocator is handed back first, so that it does not hide the growth.
/// Throws std::runtime_error where the system gives no resident figure.
class ResidentGrowth {
public:
    ResidentGrowth();
    /// Growth since construction, in bytes; 0 when the set shrank.
    std::size_t bytes() const;

private:
    std::size_t m_before;
};

/// Measures the peak growth of the resident set during its lifetime: the kernel's peak figure
/// is reset to the present size at construction. Throws std::runtime_error where the system
/// gives no such figures.
class PeakResidentGrowth {
public:
    PeakResidentGrowth();
    /// The largest resident set since construction less the set at construction, in bytes.
    std::size_t bytes() const;

private:
    std::size_t m_before;
};

} // namespace kalvet::bench
