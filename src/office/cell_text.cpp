#include "office/cell_text.h"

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
    return at + 7 <= text.size() && text[at] == '_' && text[at + 1] == 'x'
        && isHexDigit(text[at + 2]) && isHexDigit(text[at + 3]) && isHexDigit(text[at + 4])
        && isHexDigit(text[at + 5]) && text[at + 6] == '_';
}

void appendEscapedCharacter(std::string& out, unsigned codeUnit)
{
    static constexpr char kHex[] = "0123456789ABCDEF";
    const char escaped[] = {'_', 'x', kHex[(codeUnit >> 12) & 0xF], kHex[(codeUnit >> 8) & 0xF],
                            kHex[(codeUnit >> 4) & 0xF], kHex[codeUnit & 0xF], '_'};
    out.append(escaped, sizeof escaped);
}

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

/// Length of the well-formed UTF-8 sequence at text[at] (a lead byte >= 0x80), 0 when it is not
/// one (overlong forms, surrogates and values above U+10FFFF are not). Sets `codePoint`.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at, char32_t& codePoint)
{
    const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[at + k]); };
    const unsigned char lead = byte(0);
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
        if (!isContinuation(byte(k)))
            return 0;
        codePoint = (codePoint << 6) | (byte(k) & 0x3F);
    }
    if (codePoint < minimum || codePoint > 0x10FFFF || (codePoint >= 0xD800 && codePoint <= 0xDFFF))
        return 0;
    return length;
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
            const std::size_t length = utf8SequenceLength(text, at, codePoint);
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
        if (plain || byte == '\t' || byte == '\n'
            || (byte == '_' && !startsEscapeSequence(text, at))) {
            ++at;
            continue;
        }
        flushRun();
        switch (byte) {
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '_':
            out += "_x005F_";
            break;
        default:
            appendEscapedCharacter(out, byte);
            break;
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
