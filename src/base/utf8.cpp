#include "base/utf8.h"

namespace kalvet {

namespace {

/// A malformed byte among code points: U+DC00 plus the byte, a lone surrogate.
constexpr char32_t kMalformedByteBase = 0xDC00;

} // namespace

std::u32string codePoints(std::string_view text)
{
    std::u32string out;
    out.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        char32_t c = 0;
        const std::size_t length = decodeUtf8(text, at, c);
        if (length == 0) {
            out += kMalformedByteBase + static_cast<unsigned char>(text[at]);
            ++at;
            continue;
        }
        out += c;
        at += length;
    }
    return out;
}

std::u32string caseFolded(std::string_view text)
{
    std::u32string out = codePoints(text);
    for (char32_t& c : out)
        c = foldLetterCase(c);
    return out;
}

} // namespace kalvet
