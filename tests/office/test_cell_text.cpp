/*
 * Checks how cell text becomes XML, when it needs its spaces preserved, and how cell references
 * are written and parsed. The escaping cases form one table run through a single parameterized
 * test, while the other checks call the functions directly. No state is shared between tests, so
 * they can run in any order.
 */
#include "office/cell_reference.h"
#include "office/cell_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kalvet::appendCellTextXml;
using kalvet::cellTextNeedsPreservedSpace;

std::string cellXml(std::string_view text)
{
    std::string out;
    appendCellTextXml(out, text);
    return out;
}

struct TextCase {
    // Becomes the suffix of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A std::string rather than a C string, so that a case can contain a zero byte.
    std::string text;
    std::string xml;
};

class CellTextXml : public testing::TestWithParam<TextCase> {};

TEST_P(CellTextXml, WritesWhatExcelReadsBack)
{
    EXPECT_EQ(cellXml(GetParam().text), GetParam().xml);
}

// The control character literal is split because a hex escape takes every hex digit after it:
// "\x01b" would be one escape. Its explicit length of 6 keeps the final zero byte. In the overlong
// and surrogate case each of the five bad bytes yields its own U+FFFD.
INSTANTIATE_TEST_SUITE_P(
    Cases, CellTextXml,
    testing::Values(TextCase{"Plain", "Иванов Иван", "Иванов Иван"},
                    TextCase{"FourByteCharacters", "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E",
                             "\xF0\x9F\x98\x80 \xF0\x9D\x84\x9E"},
                    TextCase{"MarkupCharacters", "a<b & c>d \"q\" 'a'", "a&lt;b &amp; c&gt;d \"q\" 'a'"},
                    TextCase{"TabAndLineFeedStay", "a\tb\nc", "a\tb\nc"},
                    TextCase{"CarriageReturnEscaped", "a\r\nb", "a_x000D_\nb"},
                    TextCase{"ControlCharactersEscaped",
                             std::string("a\x01"
                                         "b\x1F"
                                         "c\x00",
                                         6),
                             "a_x0001_b_x001F_c_x0000_"},
                    TextCase{"NonCharactersEscaped", "\xEF\xBF\xBE\xEF\xBF\xBF", "_xFFFE__xFFFF_"},
                    TextCase{"LiteralEscapeProtected", "_x0041_ and _x005f_", "_x005F_x0041_ and _x005F_x005f_"},
                    TextCase{"UnderscoresThatAreNoEscape", "_x004_ _xZZZZ_ a_b _x0041", "_x004_ _xZZZZ_ a_b _x0041"},
                    TextCase{"InvalidUtf8Replaced",
                             "a\xFF"
                             "b\xC3",
                             "a\xEF\xBF\xBD"
                             "b\xEF\xBF\xBD"},
                    TextCase{"OverlongAndSurrogateReplaced", "\xC0\xAF\xED\xA0\x80",
                             "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},
                    TextCase{"Empty", "", ""}),
    [](const testing::TestParamInfo<TextCase>& info) { return info.param.name; });

TEST(CellTextSpace, PreservedOnlyWhereXmlWouldLoseIt)
{
    EXPECT_FALSE(cellTextNeedsPreservedSpace(""));
    EXPECT_FALSE(cellTextNeedsPreservedSpace("Иванов Иван Иванович"));
    EXPECT_TRUE(cellTextNeedsPreservedSpace(" a"));
    EXPECT_TRUE(cellTextNeedsPreservedSpace("a "));
    EXPECT_TRUE(cellTextNeedsPreservedSpace("a  b"));
    EXPECT_TRUE(cellTextNeedsPreservedSpace("a\nb"));
    EXPECT_TRUE(cellTextNeedsPreservedSpace("a\tb"));
    EXPECT_TRUE(cellTextNeedsPreservedSpace(" "));
}

TEST(CellReference, ColumnNamesAtTheLetterBoundaries)
{
    // Columns count from 1 and there is no zero digit: 43 = 1*26 + 17 gives "AQ", and 702 = 26*26
    // + 26 is the last two-letter name.
    const auto name = [](std::uint32_t column) {
        std::string out;
        kalvet::appendColumnName(out, column);
        return out;
    };
    EXPECT_EQ(name(1), "A");
    EXPECT_EQ(name(26), "Z");
    EXPECT_EQ(name(27), "AA");
    EXPECT_EQ(name(43), "AQ");
    EXPECT_EQ(name(702), "ZZ");
    EXPECT_EQ(name(703), "AAA");
    EXPECT_EQ(name(16384), "XFD");
}

TEST(CellReference, ParsesOnlyCellsInsideTheSheet)
{
    const auto position = kalvet::parseCellReference("AQ1000001");
    // Stops the test here on a failed parse, before the result is dereferenced.
    ASSERT_TRUE(position);
    EXPECT_EQ(position->row, 1000001u);
    EXPECT_EQ(position->column, 43u);
    EXPECT_EQ(kalvet::parseCellReference("xfd1048576")->column, 16384u);
    // XFE1 and A1048577 each lie one step past the last cell, XFD1048576.
    for (const char* bad : {"", "A", "12", "A0", "XFE1", "A1048577", "A1 ", "$A$1", "A-1"})
        EXPECT_FALSE(kalvet::parseCellReference(bad)) << bad;
}

TEST(CellReference, RangeOfOneCellIsTheCell)
{
    EXPECT_EQ(kalvet::rangeReference({1, 1}, {1, 1}), "A1");
    // The row comes first in the braces: {40, 48} is row 40, column 48 = 26 + 22, hence AV40.
    EXPECT_EQ(kalvet::rangeReference({1, 1}, {40, 48}), "A1:AV40");
}

} // namespace
