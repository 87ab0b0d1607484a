#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace kalvet {

/// Numbers in files of the program's own: the given number of bytes, least significant first.
inline void appendLittleEndian(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i, value >>= 8)
        out += static_cast<char>(value & 0xFF);
}

/// The number the bytes hold, least significant first (at most eight of them).
inline std::uint64_t readLittleEndian(std::string_view bytes)
{
    std::uint64_t value = 0;
    for (std::size_t i = bytes.size(); i-- > 0;)
        value = value << 8 | static_cast<unsigned char>(bytes[i]);
    return value;
}

} // namespace kalvet
