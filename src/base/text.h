#pragma once

#include <charconv>
#include <concepts>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

namespace kalvet {

/// Spaces and tabs: the blanks around values typed by hand.
inline constexpr std::string_view kSpaceAndTab = " \t";

/// `text` without any of the `blanks` characters at either end.
constexpr std::string_view trimmed(std::string_view text, std::string_view blanks = kSpaceAndTab)
{
    const std::size_t first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos)
        return {};
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

/// The whole text as a decimal integer of type T: digits, after a '-' for signed types only.
/// Nothing else is accepted (no blanks, no '+'); nullopt also when the value does not fit.
template <std::integral T>
std::optional<T> parseInteger(std::string_view text)
{
    T value{};
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    if (text.empty() || error != std::errc() || stop != end)
        return std::nullopt;
    return value;
}

/// ASCII case folding, for names written in ASCII (option names, column and parameter names):
/// 'A'..'Z' become 'a'..'z' and every other byte stays as it is, whatever the C library's locale
/// (std::tolower would change bytes of UTF-8 text in a single-byte locale).
constexpr char asciiLower(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string asciiLowerCase(std::string_view text);

/// Equal without regard to the case of ASCII letters.
bool equalAsciiNoCase(std::string_view a, std::string_view b);

} // namespace kalvet
