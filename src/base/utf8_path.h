#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace kalvet {

/// A path from UTF-8 text. The program keeps file names as UTF-8; on Windows a path made from
/// a plain std::string would be read in the ANSI code page and lose Cyrillic letters.
inline std::filesystem::path pathFromUtf8(std::string_view utf8)
{
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

/// The UTF-8 text of a path.
inline std::string utf8FromPath(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

} // namespace kalvet
