#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string>

namespace kalvet::demo {

/// Number of register columns after the key.
inline constexpr std::size_t kColumnCount = 43;

/// One fictional register row: the 43 columns after the key, in table order; nullopt is NULL.
using DemoRow = std::array<std::optional<std::string>, kColumnCount>;

/// Realistic fictional rows: Russian names, dates, documents; all three branch codes plus some
/// other and empty codes; some NULLs; now and then texts as long as their columns allow.
class DemoRowGenerator {
public:
    explicit DemoRowGenerator(std::uint64_t seed = 1);
    DemoRow next();

private:
    std::uint64_t nextRandom();
    std::size_t pick(std::size_t n) { return static_cast<std::size_t>(nextRandom() % n); }
    int between(int low, int high)
    {
        return low + static_cast<int>(nextRandom() % static_cast<std::uint64_t>(high - low + 1));
    }
    bool chance(int percent) { return pick(100) < static_cast<std::size_t>(percent); }

    std::uint64_t m_state;
    std::uint64_t m_rowNumber = 0;
};

/// Writes count rows as tab-separated lines for LOAD DATA (\N for NULL, tabs, newlines and
/// backslashes escaped), the columns FIO ... PRICHINA_OUT in order.
void writeTsv(std::ostream& out, std::size_t count, std::uint64_t seed = 1);

/// The column list for LOAD DATA, "(FIO,POL,...)".
std::string loadColumnList();

} // namespace kalvet::demo
