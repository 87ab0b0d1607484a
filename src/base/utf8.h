#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kalvet {

/// The byte order mark that Windows editors may write at the start of a UTF-8 text file.
inline constexpr std::string_view kUtf8ByteOrderMark = "\xEF\xBB\xBF";

/// Decodes the UTF-8 sequence that starts at text[at] (at < text.size()): its length in bytes,
/// with its code point in `codePoint`; 0 when the bytes there are not a well-formed sequence
/// (a stray continuation byte, a lead byte without all its continuation bytes, an overlong form,
/// a surrogate, a value above U+10FFFF).
/// Inline: the export calls it for every character of non-ASCII text.
inline std::size_t decodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80) {
        codePoint = lead;
        return 1;
    }
    std::size_t length = 0;
    char32_t minimum = 0;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
        codePoint = lead & 0x1F;
        minimum = 0x80;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        codePoint = lead & 0x0F;
        minimum = 0x800;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        codePoint = lead & 0x07;
        minimum = 0x10000;
    } else {
        return 0;
    }
    if (at + length > text.size())
        return 0;
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(k) & 0xC0) != 0x80) // not a continuation byte
            return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
}

/// Lower case for the letters people type into the register and name sheets with: Latin A-Z,
/// Cyrillic А-Я and Ѐ-Џ (Ё among them); every other character stays as it is.
constexpr char32_t foldLetterCase(char32_t c)
{
    if ((c >= U'A' && c <= U'Z') || (c >= U'\u0410' && c <= U'\u042F'))
        return c + 0x20;
    if (c >= U'\u0400' && c <= U'\u040F')
        return c + 0x50;
    return c;
}

/// The text's code points. A byte that does not begin a well-formed sequence counts as one
/// character of its own, U+DC00 plus the byte: a lone surrogate, which no well-formed text
/// decodes to, so that different malformed texts never compare equal.
std::u32string codePoints(std::string_view text);

/// The text's code points with their case folded by foldLetterCase, for comparisons without
/// regard to case; malformed bytes as codePoints() gives them.
std::u32string caseFolded(std::string_view text);

} // namespace kalvet
