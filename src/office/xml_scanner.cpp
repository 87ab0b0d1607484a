/*
 * Splits XML text into tokens by offset, without building a tree. scanXmlToken looks at the
 * characters at a position and picks a helper for that kind of markup; nullopt means the text
 * stops too early, so a caller can append more input and scan again from the same position. Names,
 * attribute text and attribute values are views into the caller's text and are valid only as long
 * as it is. Attribute text goes on to XmlAttributeReader, and raw values to decodeXmlText, where
 * references are resolved. Malformed input ends in a WorkbookFormatError.
 */
#include "office/xml_scanner.h"

#include "office/workbook_error.h"

#include <charconv>

namespace kalvet {

namespace {

constexpr std::string_view kCommentOpen = "<!--";
constexpr std::string_view kCDataOpen = "<![CDATA[";
constexpr std::string_view kInstructionOpen = "<?";

bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Being noreturn, it can end a branch, or all of scanXmlToken, without a return value.
[[noreturn]] void malformed(const char* what)
{
    throw WorkbookFormatError(std::string("ошибка в разметке XML: ") + what);
}

/// The token from `pos` up to and including `close`; nullopt when `close` is not in the text yet.
std::optional<XmlToken> scanDelimited(std::string_view text, std::size_t pos, std::size_t openLength,
                                      std::string_view close)
{
    // The search starts behind the opening, so the dashes that open a comment cannot also serve as
    // its close.
    const std::size_t found = text.find(close, pos + openLength);
    if (found == std::string_view::npos)
        return std::nullopt;
    XmlToken token;
    token.kind = XmlTokenKind::Markup;
    token.begin = pos;
    token.end = found + close.size();
    return token;
}

// Returns text.size() when the text runs out within the name; the tag scanners take that as an
// incomplete tag.
std::size_t nameEnd(std::string_view text, std::size_t from)
{
    std::size_t at = from;
    while (at < text.size() && !isSpace(text[at]) && text[at] != '/' && text[at] != '>' && text[at] != '<'
           && text[at] != '=')
        ++at;
    return at;
}

std::optional<XmlToken> scanEndTag(std::string_view text, std::size_t pos)
{
    const std::size_t nameStop = nameEnd(text, pos + 2);
    std::size_t at = nameStop;
    while (at < text.size() && isSpace(text[at]))
        ++at;
    // Running out of text is tested before the character is looked at, so a tag cut off at the end
    // of the text counts as incomplete, not as malformed.
    if (at >= text.size())
        return std::nullopt;
    if (text[at] != '>' || nameStop == pos + 2)
        malformed("неверный закрывающий тег");
    XmlToken token;
    token.kind = XmlTokenKind::EndTag;
    token.begin = pos;
    token.end = at + 1;
    token.name = text.substr(pos + 2, nameStop - pos - 2);
    return token;
}

std::optional<XmlToken> scanStartTag(std::string_view text, std::size_t pos)
{
    const std::size_t nameStop = nameEnd(text, pos + 1);
    // A name that touches the end of the text may go on in the next piece: "ro" could still become
    // "row".
    if (nameStop >= text.size())
        return std::nullopt;
    if (nameStop == pos + 1)
        malformed("тег без имени");
    char quote = 0;
    // Remembers which quote opened a value, so that a '>' or the other kind of quote inside the
    // value does not end the tag.
    for (std::size_t at = nameStop; at < text.size(); ++at) {
        const char c = text[at];
        if (quote != 0) {
            if (c == quote)
                quote = 0;
            else if (c == '<')
                malformed("знак '<' в значении атрибута");
            continue;
        }
        if (c == '"' || c == '\'') {
            quote = c;
        } else if (c == '<') {
            // Without this check the scan would run on to the '>' of the following tag and merge
            // the two.
            malformed("незакрытый тег");
        } else if (c == '>') {
            XmlToken token;
            token.begin = pos;
            token.end = at + 1;
            token.name = text.substr(pos + 1, nameStop - pos - 1);
            // A '/' that ends a quoted value is followed by its quote, so only a real empty-tag
            // slash can stand right before the '>'. It is cut off the attribute text: in an empty
            // tag c with r="A1", the '>' is at offset 10 and the attributes are the 7 characters
            // from offset 2 to 8.
            const bool empty = text[at - 1] == '/';
            token.kind = empty ? XmlTokenKind::EmptyTag : XmlTokenKind::StartTag;
            const std::size_t attributesEnd = empty ? at - 1 : at;
            token.attributes = text.substr(nameStop, attributesEnd - nameStop);
            return token;
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<XmlToken> scanXmlToken(std::string_view text, std::size_t pos)
{
    if (pos >= text.size())
        return std::nullopt;
    if (text[pos] != '<') {
        const std::size_t next = text.find('<', pos);
        if (next == std::string_view::npos)
            return std::nullopt;
        XmlToken token;
        token.kind = XmlTokenKind::Text;
        token.begin = pos;
        token.end = next;
        return token;
    }
    const std::string_view rest = text.substr(pos);
    // A lone '<' could still open any kind of markup, so the kind is decided only once the second
    // character is there.
    if (rest.size() < 2)
        return std::nullopt;
    if (rest[1] == '/')
        return scanEndTag(text, pos);
    if (rest.starts_with(kInstructionOpen))
        return scanDelimited(text, pos, kInstructionOpen.size(), "?>");
    if (rest[1] != '!')
        return scanStartTag(text, pos);
    if (rest.starts_with(kCommentOpen))
        return scanDelimited(text, pos, kCommentOpen.size(), "-->");
    if (rest.starts_with(kCDataOpen))
        return scanDelimited(text, pos, kCDataOpen.size(), "]]>");
    // The comparison is reversed here: the rest of the text is tested as a beginning of the
    // opening. "<!" or "<![CD" waits for more text, while "<!D" fits neither opening and is
    // refused below.
    if (kCommentOpen.starts_with(rest) || kCDataOpen.starts_with(rest))
        return std::nullopt; // the opening itself is not complete yet
    malformed("объявление типа документа не допускается");
}

std::string_view xmlLocalName(std::string_view qualifiedName)
{
    const std::size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? qualifiedName : qualifiedName.substr(colon + 1);
}

std::string_view xmlPrefix(std::string_view qualifiedName)
{
    // The colon stays in the result, so prefix plus local name gives a valid qualified name with
    // or without a prefix.
    const std::size_t colon = qualifiedName.find(':');
    return colon == std::string_view::npos ? std::string_view() : qualifiedName.substr(0, colon + 1);
}

// True for empty text as well.
bool isXmlWhitespace(std::string_view text)
{
    for (const char c : text) {
        if (!isSpace(c))
            return false;
    }
    return true;
}

// Each call cuts the attribute it has read off the front of m_rest. With r="A1" s="3" the first
// call yields r and A1 and leaves the s attribute with its leading space.
bool XmlAttributeReader::next(XmlAttribute& attribute)
{
    std::size_t at = 0;
    while (at < m_rest.size() && isSpace(m_rest[at]))
        ++at;
    if (at == m_rest.size()) {
        m_rest = {};
        return false;
    }
    const std::size_t nameStart = at;
    while (at < m_rest.size() && !isSpace(m_rest[at]) && m_rest[at] != '=')
        ++at;
    const std::size_t nameStop = at;
    while (at < m_rest.size() && isSpace(m_rest[at]))
        ++at;
    // Catches a missing name, a name at the very end and a name followed by something other than
    // '='.
    if (nameStop == nameStart || at == m_rest.size() || m_rest[at] != '=')
        malformed("атрибут без значения");
    ++at;
    while (at < m_rest.size() && isSpace(m_rest[at]))
        ++at;
    if (at == m_rest.size() || (m_rest[at] != '"' && m_rest[at] != '\''))
        malformed("значение атрибута без кавычек");
    const char quote = m_rest[at];
    // Only the same kind of quote closes the value, so the other kind may appear inside it.
    const std::size_t close = m_rest.find(quote, at + 1);
    if (close == std::string_view::npos)
        malformed("незакрытое значение атрибута");
    attribute.name = m_rest.substr(nameStart, nameStop - nameStart);
    attribute.value = m_rest.substr(at + 1, close - at - 1);
    m_rest.remove_prefix(close + 1);
    // Refuses a="1"b="2", where the next name touches the closing quote.
    if (!m_rest.empty() && !isSpace(m_rest.front()))
        malformed("атрибуты не разделены пробелом");
    return true;
}

// Compares the whole qualified name, so "id" does not find "r:id". It stops at the first match,
// and attributes behind it are not checked. A present but empty value gives an empty view, not
// nullopt.
std::optional<std::string_view> findXmlAttribute(std::string_view attributes, std::string_view name)
{
    XmlAttributeReader reader(attributes);
    XmlAttribute attribute;
    while (reader.next(attribute)) {
        if (attribute.name == name)
            return attribute.value;
    }
    return std::nullopt;
}

// Copies the stretches between references and replaces one reference per round. Decoded output is
// not scanned again, so an escaped ampersand followed by "lt;" stays literal text. The result is
// never longer than the input, which makes the reserved size sufficient.
std::string decodeXmlText(std::string_view raw)
{
    std::string text;
    text.reserve(raw.size());
    std::size_t at = 0;
    while (at < raw.size()) {
        const std::size_t amp = raw.find('&', at);
        if (amp == std::string_view::npos) {
            text.append(raw.substr(at));
            break;
        }
        text.append(raw.substr(at, amp - at));
        const std::size_t semicolon = raw.find(';', amp);
        if (semicolon == std::string_view::npos)
            malformed("незакрытая ссылка на символ");
        const std::string_view entity = raw.substr(amp + 1, semicolon - amp - 1);
        if (entity == "lt") {
            text += '<';
        } else if (entity == "gt") {
            text += '>';
        } else if (entity == "amp") {
            text += '&';
        } else if (entity == "quot") {
            text += '"';
        } else if (entity == "apos") {
            text += '\'';
        } else if (entity.size() > 1 && entity[0] == '#') {
            const bool hex = entity[1] == 'x';
            const std::string_view digits = entity.substr(hex ? 2 : 1);
            std::uint32_t code = 0;
            const auto [stop, error]
                = std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
            // from_chars stops at the first character that is not a digit, so the end is compared
            // too; otherwise "12z" would pass as 12. Zero, surrogates and values above 0x10FFFF
            // are refused, since they have no place in XML text.
            if (digits.empty() || error != std::errc() || stop != digits.data() + digits.size() || code == 0
                || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
                malformed("неверная ссылка на символ");
            // Writes the code point as UTF-8 in one to four bytes. For 0x416 the two-byte branch
            // gives 0xC0 | 0x10 = 0xD0 and 0x80 | 0x16 = 0x96.
            if (code < 0x80) {
                text += static_cast<char>(code);
            } else if (code < 0x800) {
                text += static_cast<char>(0xC0 | (code >> 6));
                text += static_cast<char>(0x80 | (code & 0x3F));
            } else if (code < 0x10000) {
                text += static_cast<char>(0xE0 | (code >> 12));
                text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (code & 0x3F));
            } else {
                text += static_cast<char>(0xF0 | (code >> 18));
                text += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
                text += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
                text += static_cast<char>(0x80 | (code & 0x3F));
            }
        } else {
            malformed("неизвестная ссылка на сущность");
        }
        at = semicolon + 1;
    }
    return text;
}

} // namespace kalvet
