#include "base/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>

namespace {

using kalvet::parseInteger;

TEST(Trimmed, RemovesTheGivenBlanksAtBothEndsOnly)
{
    struct Case {
        std::string_view text, blanks, expected;
    };
    const Case cases[] = {
        {"", " \t", ""},
        {" \t ", " \t", ""},
        {"  port = 3306\t", " \t", "port = 3306"},
        {"a  b", " \t", "a  b"},
        {"value\r", " \t", "value\r"},
        {"value \r", " \t\r", "value"},
        {"\r\tvalue", " \t\r", "value"},
        {"\xC2\xA0x\xC2\xA0", " \t", "\xC2\xA0x\xC2\xA0"}, // no-break spaces are text
    };
    for (const Case& c : cases)
        EXPECT_EQ(kalvet::trimmed(c.text, c.blanks), c.expected) << '"' << c.text << '"';
    EXPECT_EQ(kalvet::trimmed(" \t12 \t"), "12");
}

TEST(ParseInteger, TakesTheWholeTextOrNothing)
{
    struct Case {
        std::string_view text;
        std::optional<long long> expected;
    };
    const Case cases[] = {
        {"0", 0},
        {"42", 42},
        {"-42", -42},
        {"007", 7},
        {"9223372036854775807", 9223372036854775807LL},
        {"-9223372036854775808", -9223372036854775807LL - 1},
        {"9223372036854775808", std::nullopt}, // too large
        {"", std::nullopt},
        {"-", std::nullopt},
        {"+1", std::nullopt},
        {" 1", std::nullopt},
        {"1 ", std::nullopt},
        {"12a", std::nullopt},
        {"1.0", std::nullopt},
        {"0x10", std::nullopt},
        {"١٢", std::nullopt}, // Arabic-Indic digits
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseInteger<long long>(c.text), c.expected) << '"' << c.text << '"';
}

TEST(ParseInteger, KeepsToTheRangeOfItsType)
{
    EXPECT_EQ(parseInteger<std::int32_t>("2147483647"), 2147483647);
    EXPECT_EQ(parseInteger<std::int32_t>("2147483648"), std::nullopt);
    EXPECT_EQ(parseInteger<std::uint32_t>("4294967295"), 4294967295u);
    EXPECT_EQ(parseInteger<std::uint32_t>("4294967296"), std::nullopt);
    EXPECT_EQ(parseInteger<unsigned>("-1"), std::nullopt);
    EXPECT_EQ(parseInteger<unsigned>("-0"), std::nullopt);
    EXPECT_EQ(parseInteger<std::uint64_t>("18446744073709551615"), 18446744073709551615ULL);
}

TEST(AsciiCase, FoldsAsciiLettersAndNoOtherByte)
{
    struct Case {
        std::string_view text, lower;
    };
    const Case cases[] = {
        {"", ""},
        {"FIO", "fio"},
        {"Default-Character-Set", "default-character-set"},
        {"OLD_Fio_1", "old_fio_1"},
        {"@[`{", "@[`{"},                 // the neighbours of A-Z and a-z
        {"ФИО", "ФИО"},                   // UTF-8 bytes stay as they are
        {"\xC0\xD0\xDF", "\xC0\xD0\xDF"}, // upper case in single-byte code pages, still untouched
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kalvet::asciiLowerCase(c.text), c.lower) << c.text;
        EXPECT_TRUE(kalvet::equalAsciiNoCase(c.text, c.lower)) << c.text;
    }
    EXPECT_FALSE(kalvet::equalAsciiNoCase("fio", "fio "));
    EXPECT_FALSE(kalvet::equalAsciiNoCase("ФИО", "фио"));
    EXPECT_FALSE(kalvet::equalAsciiNoCase("@", "`"));
}

} // namespace
