#pragma once

#include <string>
#include <vector>

namespace kalvet::bench {

/// Runs this benchmark program again, in a process of its own with the same environment, given
/// `arguments`; returns what it wrote to its standard output. For measurements that must not
/// see what earlier measurements left in this process (memory the allocator or a store keeps).
/// Throws std::runtime_error when it cannot start it or it does not end with status 0.
std::string runThisProgramAgain(const std::vector<std::string>& arguments);

} // namespace kalvet::bench
