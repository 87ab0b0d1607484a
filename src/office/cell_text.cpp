#include "office/cell_text.h"

#include "base/utf8.h"

namespace kalvet {

namespace {

constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f');
}

/// True when text[at] starts "_xHHHH_", which a reader would decode as an escaped character.
bool startsEscapeSequence(std::string_view text, std::size_t at)
{
    return at + 7 <= text.size() && text[at] == '_' && text[at + 1] == 'x' && isHexDigit(text[at + 2])
        && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4]) && isHexDigit(text[at + 5]) && text[at + 6] == '_';
}

void appendEscapedCharacter(std::string& out, unsigned codeUnit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escaped[] = {'_',
                            'x',
                            kHex[(codeUnit >> 12) & 0xF],
                            kHex[(codeUnit >> 8) & 0xF],
                            kHex[(codeUnit >> 4) & 0xF],
                            kHex[codeUnit & 0xF],
                            '_'};
    out.append(escaped, sizeof escaped);
}

} // namespace

void appendCellTextXml(std::string& out, std::string_view text)
{
    std::size_t runStart = 0; // start of the bytes copied unchanged
    std::size_t at = 0;
    const auto flushRun = [&] { out.append(text.data() + runStart, at - runStart); };
    while (at < text.size()) {
        const auto byte = static_cast<unsigned char>(text[at]);
        if (byte >= 0x80) {
            char32_t codePoint = 0;
            const std::size_t length = decodeUtf8(text, at, codePoint);
            if (length == 0) {
                flushRun();
                out += kReplacementCharacter;
                runStart = ++at;
            } else if (codePoint == 0xFFFE || codePoint == 0xFFFF) {
                flushRun();
                appendEscapedCharacter(out, static_cast<unsigned>(codePoint));
                runStart = at += length;
            } else {
                at += length;
            }
            continue;
        }
        const bool plain = byte >= 0x20 && byte != '&' && byte != '<' && byte != '>' && byte != '_';
        if (plain || byte == '\t' || byte == '\n' || (byte == '_' && !startsEscapeSequence(text, at))) {
            ++at;
            continue;
        }
        flushRun();
        switch (byte) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '_': out += "_x005F_"; break;
        default: appendEscapedCharacter(out, byte); break;
        }
        runStart = ++at;
    }
    flushRun();
}

bool cellTextNeedsPreservedSpace(std::string_view text)
{
    if (text.empty())
        return false;
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    if (isSpace(text.front()) || isSpace(text.back()))
        return true;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '\t' || c == '\n' || c == '\r' || (c == ' ' && i + 1 < text.size() && text[i + 1] == ' '))
            return true;
    }
    return false;
}

} // namespace kalvet
