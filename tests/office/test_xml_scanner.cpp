/*
 * Checks the XML scanner with tables of short literal inputs, without opening a workbook. A helper
 * flattens each scanned token into one string, so a single comparison covers kind, name,
 * attributes and end offset. Two outcomes are kept apart throughout: text that merely stops too
 * early gives no token, while malformed markup throws WorkbookFormatError. Entity decoding,
 * attribute reading and name splitting are called directly on raw pieces of text.
 */
#include "office/workbook_error.h"
#include "office/xml_scanner.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace {

using kalvet::WorkbookFormatError;
using kalvet::XmlTokenKind;

/// A token as a short text: kind, name and attributes, e.g. "start:c: r=\"A1\"".
std::string described(std::string_view text)
{
    const std::optional<kalvet::XmlToken> token = kalvet::scanXmlToken(text, 0);
    if (!token)
        return "incomplete";
    // Indexed by the numeric value of the token kind, so the order here must match the order of
    // the XmlTokenKind enumerators.
    static const char* const kKinds[] = {"text", "start", "empty", "end", "markup"};
    return std::string(kKinds[static_cast<int>(token->kind)]) + ":" + std::string(token->name) + ":"
        + std::string(token->attributes) + ":" + std::to_string(token->end);
}

TEST(XmlScanner, ReadsEachKindOfTokenAndSaysWhenTheTextEndsTooSoon)
{
    struct Case {
        const char* text;
        const char* token;
    };
    // The last number is the offset just past the token. In "abc<d/>" the text token ends at 3,
    // where the '<' stands, and "<row>" ends at 5, its full length.
    const Case cases[] = {
        {"abc<d/>", "text:::3"},
        {"  \n<", "text:::3"},
        {"abc", "incomplete"}, // a text ends only at the next '<'
        {R"(<c r="A1" s="2">x)", R"(start:c: r="A1" s="2":16)"},
        {R"(<x:c r='A1'/>)", R"(empty:x:c: r='A1':13)"},
        {R"(<c t="a>b"/>)", R"(empty:c: t="a>b":12)"}, // '>' inside a value
        {R"(<c t='a"b'>)", R"(start:c: t='a"b':11)"},
        {"<row>", "start:row::5"},
        {"</row >", "end:row::7"},
        {"</x:row>", "end:x:row::8"},
        {"<!-- a -- b -->x", "markup:::15"},
        {"<![CDATA[a<b]]>", "markup:::15"},
        {"<?xml version=\"1.0\"?>", "markup:::21"},
        {"<c r=\"A1\"", "incomplete"},
        {"<c r=\"A1>\"", "incomplete"},
        {"</row", "incomplete"},
        {"<!-- a", "incomplete"},
        {"<![CDA", "incomplete"},
        {"<!-", "incomplete"},
        {"<", "incomplete"},
        {"", "incomplete"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(described(c.text), c.token) << c.text;
}

TEST(XmlScanner, RefusesMarkupThatIsNotWellFormed)
{
    // Each of these throws at once instead of counting as incomplete, unlike "<!-" above, which
    // more input could still turn into a comment.
    for (const char* text :
         {"<>", "< c>", "</>", "</row x>", "<c a='<'>", "<c <d>", "<!DOCTYPE x>", "<!ENTITY x 'y'>"}) {
        EXPECT_THROW(kalvet::scanXmlToken(text, 0), WorkbookFormatError) << text;
    }
}

TEST(XmlScanner, DecodesEntitiesAndCharacterReferences)
{
    struct Case {
        const char* raw;
        const char* text;
    };
    const Case cases[] = {
        {"a &lt;b&gt; &amp; &quot;c&quot; &apos;d&apos;", "a <b> & \"c\" 'd'"},
        {"&#65;&#x42;&#x0430;&#1078;", "ABаж"},
        {"&#x1F600;", "\xF0\x9F\x98\x80"},
        {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
        {"no entities", "no entities"},
        {"", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(kalvet::decodeXmlText(c.raw), c.text) << c.raw;
    // Covers the limits of a reference: zero, a surrogate, one past the last code point 10FFFF, a
    // letter among decimal digits, and a number too large for 32 bits.
    for (const char* raw :
         {"&nbsp;", "&amp", "&#;", "&#x;", "&#0;", "&#xD800;", "&#x110000;", "&#12a;", "&#99999999999;", "&;"}) {
        EXPECT_THROW(kalvet::decodeXmlText(raw), WorkbookFormatError) << raw;
    }
}

TEST(XmlScanner, ReadsAttributesAndRefusesMalformedOnes)
{
    kalvet::XmlAttributeReader reader(R"( r="A1"  s = '2'	t="a b" x:id="rId1")");
    kalvet::XmlAttribute attribute;
    std::vector<std::string> read;
    while (reader.next(attribute))
        read.push_back(std::string(attribute.name) + "=" + std::string(attribute.value));
    EXPECT_EQ(read, (std::vector<std::string>{"r=A1", "s=2", "t=a b", "x:id=rId1"}));
    EXPECT_EQ(kalvet::findXmlAttribute(R"( r="A1" s="2")", "s"), "2");
    // A name must match in full; "r" does not answer for "rr".
    EXPECT_FALSE(kalvet::findXmlAttribute(R"( r="A1")", "rr"));

    // The reader is drained in a loop because an error may come after a good attribute, as in the
    // last case, where no space separates the two.
    for (const char* attributes : {" r", " r=", " r=A1", " r=\"A1", " =\"x\"", " r=\"1\"s=\"2\""}) {
        kalvet::XmlAttributeReader bad(attributes);
        EXPECT_THROW(while (bad.next(attribute)){}, WorkbookFormatError) << attributes;
    }
}

TEST(XmlScanner, SplitsQualifiedNames)
{
    EXPECT_EQ(kalvet::xmlLocalName("x:row"), "row");
    EXPECT_EQ(kalvet::xmlLocalName("row"), "row");
    EXPECT_EQ(kalvet::xmlPrefix("x:row"), "x:");
    EXPECT_EQ(kalvet::xmlPrefix("row"), "");
    EXPECT_TRUE(kalvet::isXmlWhitespace(" \t\r\n"));
    // The bytes C2 A0 are a no-break space in UTF-8, which XML does not count as whitespace.
    EXPECT_FALSE(kalvet::isXmlWhitespace(" \xC2\xA0"));
}

} // namespace
