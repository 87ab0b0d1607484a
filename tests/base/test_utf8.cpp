#include "base/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using kalvet::caseFolded;
using kalvet::codePoints;
using kalvet::decodeUtf8;

TEST(DecodeUtf8, AcceptsWellFormedSequencesOnly)
{
    struct Case {
        std::string_view bytes;
        std::size_t length;
        char32_t codePoint;
    };
    const Case cases[] = {
        {"A", 1, U'A'},
        {std::string_view("\0", 1), 1, 0},
        {"\x7F", 1, 0x7F},
        {"\xC2\x80", 2, 0x80},
        {"Ж", 2, U'Ж'},
        {"\xDF\xBF", 2, 0x7FF},
        {"\xE0\xA0\x80", 3, 0x800},
        {"€", 3, U'€'},
        {"\xED\x9F\xBF", 3, 0xD7FF},
        {"\xEE\x80\x80", 3, 0xE000},
        {"\xEF\xBF\xBF", 3, 0xFFFF},
        {"\xF0\x90\x80\x80", 4, 0x10000},
        {"😀", 4, U'😀'},
        {"\xF4\x8F\xBF\xBF", 4, 0x10FFFF},
        // Malformed: 0 whatever follows.
        {"\x80", 0, 0}, // a continuation byte alone
        {"\xBF", 0, 0},
        {"\xC0\x80", 0, 0},         // overlong NUL
        {"\xC1\xBF", 0, 0},         // overlong
        {"\xE0\x80\x80", 0, 0},     // overlong
        {"\xE0\x9F\xBF", 0, 0},     // overlong
        {"\xF0\x8F\xBF\xBF", 0, 0}, // overlong
        {"\xED\xA0\x80", 0, 0},     // surrogate
        {"\xED\xBF\xBF", 0, 0},     // surrogate
        {"\xF4\x90\x80\x80", 0, 0}, // above U+10FFFF
        {"\xF5\x80\x80\x80", 0, 0},
        {"\xFF", 0, 0},
        {"\xC3", 0, 0}, // cut short at the end of the text
        {"\xE2\x82", 0, 0},
        {"\xF0\x9F\x98", 0, 0},
        {"\xC3"
         "A",
         0, 0}, // continuation byte missing
        {"\xE2\x82"
         "A",
         0, 0},
        {"\xE2"
         "A\xAC",
         0, 0},
        {"\xF0\x9F"
         "A\x80",
         0, 0},
    };
    for (const Case& c : cases) {
        char32_t codePoint = 0xFFFFFFFF;
        const std::size_t length = decodeUtf8(c.bytes, 0, codePoint);
        EXPECT_EQ(length, c.length) << testing::PrintToString(std::string(c.bytes));
        if (c.length != 0) {
            EXPECT_EQ(codePoint, c.codePoint) << testing::PrintToString(std::string(c.bytes));
        }
    }
}

TEST(DecodeUtf8, ReadsFromTheGivenOffset)
{
    const std::string_view text = "aЖ€";
    char32_t c = 0;
    EXPECT_EQ(decodeUtf8(text, 1, c), 2u);
    EXPECT_EQ(c, U'Ж');
    EXPECT_EQ(decodeUtf8(text, 3, c), 3u);
    EXPECT_EQ(c, U'€');
    EXPECT_EQ(decodeUtf8(text, 2, c), 0u); // inside a sequence
}

TEST(CodePoints, MalformedBytesStandForThemselves)
{
    EXPECT_EQ(codePoints("Лист1"), U"Лист1");
    EXPECT_EQ(codePoints("a\xFF"
                         "b"),
              U"a\xDCFF"
              "b");
    // The byte after a lead byte without its continuation is a character of its own.
    EXPECT_EQ(codePoints("\xD0"
                         "A"),
              U"\xDCD0"
              "A");
    EXPECT_EQ(codePoints("\xE2\x82"), U"\xDCE2\xDC82");
    EXPECT_NE(codePoints("\xFE"), codePoints("\xFF"));
    EXPECT_NE(codePoints("\xC3"), codePoints("Ã")); // the byte, not the Latin-1 letter
}

TEST(CaseFolded, FoldsLatinAndCyrillicLettersOnly)
{
    struct Case {
        std::string_view text;
        std::u32string folded;
    };
    const Case cases[] = {
        {"", U""},
        {"ABCXYZ abcxyz", U"abcxyz abcxyz"},
        {"АБВЭЮЯ абвэюя", U"абвэюя абвэюя"},
        {"Ёлка ёлка", U"ёлка ёлка"},
        {"ЀЂЃЄЅІЇЈЉЊЋЌЍЎЏ", U"ѐђѓєѕіїјљњћќѝўџ"},
        {"@[`{", U"@[`{"},
        {"ÀÉÖ Ω Ѡ", U"ÀÉÖ Ω Ѡ"}, // outside the two alphabets: unchanged
        {"Лист1!A1", U"лист1!a1"},
        {"\xFF", U"\xDCFF"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(caseFolded(c.text), c.folded) << c.text;
    EXPECT_EQ(caseFolded("ИВАНОВ Иван"), caseFolded("иванов иВАН"));
    EXPECT_NE(caseFolded("Ёж"), caseFolded("Еж")); // Ё is a letter of its own
    EXPECT_NE(caseFolded("\xFE"), caseFolded("\xFF"));
}

} // namespace
