#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

/// A small pull scanner for the markup of Office XML parts. It finds where tags, texts and other
/// markup begin and end without building a tree, so a worksheet of any size can be walked piece
/// by piece. pugixml handles the parts that are read whole.

enum class XmlTokenKind {
    Text,     ///< character data up to the next '<'
    StartTag, ///< <name ...>
    EmptyTag, ///< <name .../>
    EndTag,   ///< </name>
    Markup,   ///< comment, CDATA section or processing instruction
};

struct XmlToken {
    XmlTokenKind kind = XmlTokenKind::Text;
    std::size_t begin = 0;       ///< offset of the first character
    std::size_t end = 0;         ///< offset just past the last character
    std::string_view name;       ///< qualified name of a tag
    std::string_view attributes; ///< text between a tag's name and its closing '>' or '/>'
};

/// Reads the token that starts at `pos`. Returns nullopt when `text` ends before the token does
/// (a text token ends at the next '<', so a text at the very end is incomplete too).
/// Throws WorkbookFormatError for markup that is not well-formed, and for document type
/// declarations, which Office parts never carry.
std::optional<XmlToken> scanXmlToken(std::string_view text, std::size_t pos);

/// "x:row" → "row"; "row" → "row".
std::string_view xmlLocalName(std::string_view qualifiedName);

/// "x:row" → "x:"; "row" → "".
std::string_view xmlPrefix(std::string_view qualifiedName);

/// True when the text is only XML whitespace.
bool isXmlWhitespace(std::string_view text);

struct XmlAttribute {
    std::string_view name;  ///< qualified name
    std::string_view value; ///< raw value, entities not decoded, without the quotes
};

/// Walks the attributes of a tag's attribute text. Throws WorkbookFormatError when malformed.
class XmlAttributeReader {
public:
    explicit XmlAttributeReader(std::string_view attributes) : m_rest(attributes) {}

    /// Reads the next attribute; false when there are no more.
    bool next(XmlAttribute& attribute);

private:
    std::string_view m_rest;
};

/// The raw value of the attribute named exactly `name`; nullopt when absent.
std::optional<std::string_view> findXmlAttribute(std::string_view attributes, std::string_view name);

/// Decodes the five predefined entities and character references of a raw attribute value or text.
/// Throws WorkbookFormatError for an unknown or malformed reference.
std::string decodeXmlText(std::string_view raw);

} // namespace kalvet
