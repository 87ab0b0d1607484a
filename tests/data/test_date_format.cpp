#include "data/date_format.h"
#include "data/error.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace kalvet;

namespace {

const ShortDateFormat russian{DateOrder::DayMonthYear, ".", true, true};
const ShortDateFormat american{DateOrder::MonthDayYear, "/", false, false};
const ShortDateFormat dottedMonthFirst{DateOrder::MonthDayYear, ".", true, true};
const ShortDateFormat iso{DateOrder::YearMonthDay, "-", true, true};

int currentYear()
{
    const std::time_t now = std::time(nullptr);
    std::tm local{};
#ifdef _WIN32
    localtime_s(&local, &now);
#else
    localtime_r(&now, &local);
#endif
    return local.tm_year + 1900;
}

} // namespace

TEST(ShortDate, ParsesByTheOperatorsFormat)
{
    struct Case { const char* text; ShortDateFormat format; Date expected; };
    const Case cases[] = {
        {"25.06.2026", russian, {2026, 6, 25}},
        {"1.1.2001", russian, {2001, 1, 1}},
        {"25.06.2026  \t\r\n", russian, {2026, 6, 25}},
        {"6/25/2026", american, {2026, 6, 25}},
        {"2026-06-25", iso, {2026, 6, 25}},
        {"29.02.2024", russian, {2024, 2, 29}},
        {"25.06.26", russian, {2026, 6, 25}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseShortDate(c.text, c.format), c.expected) << c.text;
}

TEST(ShortDate, TwoPartsMeanTheCurrentYear)
{
    EXPECT_EQ(parseShortDate("25.06", russian), (Date{currentYear(), 6, 25}));
}

TEST(ShortDate, RejectsWithTheOperatorsMessages)
{
    struct Case { const char* text; ShortDateFormat format; const char* message; };
    const Case cases[] = {
        {"25.06.2026", american, "\"25.06.2026\" is not a valid date format"},
        {"25.06.2026", dottedMonthFirst, "Invalid date"},
        {"?", russian, "\"?\" is not a valid date format"},
        {"", russian, "\"\" is not a valid date format"},
        {" 25.06.2026", russian, "\" 25.06.2026\" is not a valid date format"},
        {"25.06.2026.1", russian, "\"25.06.2026.1\" is not a valid date format"},
        {"2026", russian, "\"2026\" is not a valid date format"},
        {"31.02.2026", russian, "Invalid date"},
        {"29.02.2025", russian, "Invalid date"},
        {"0.1.2001", russian, "Invalid date"},
        {"1.13.2001", russian, "Invalid date"},
        {"1.-1.2001", russian, "\"1.-1.2001\" is not a valid date format"},
    };
    for (const Case& c : cases) {
        try {
            parseShortDate(c.text, c.format);
            ADD_FAILURE() << "accepted " << c.text;
        } catch (const ConversionError& e) {
            EXPECT_STREQ(e.what(), c.message) << c.text;
        }
    }
}

TEST(ShortDate, FormatsWithFourDigitYears)
{
    EXPECT_EQ(formatShortDate({2026, 6, 5}, russian), "05.06.2026");
    EXPECT_EQ(formatShortDate({26, 6, 5}, russian), "05.06.0026");
    EXPECT_EQ(formatShortDate({2026, 6, 5}, american), "6/5/2026");
    EXPECT_EQ(formatShortDate({2026, 6, 5}, iso), "2026-06-05");
    EXPECT_EQ(formatShortDateTime({{2026, 6, 5}, 0, 0, 0, 0}, russian), "05.06.2026");
    EXPECT_EQ(formatShortDateTime({{2026, 6, 5}, 9, 3, 7, 0}, russian), "05.06.2026 09:03:07");
}

TEST(DateTimeNumber, CountsDaysFromTheEpochWithTimeAsFraction)
{
    EXPECT_DOUBLE_EQ(toDateTimeNumber({{1899, 12, 30}}), 0.0);
    EXPECT_DOUBLE_EQ(toDateTimeNumber({{1900, 1, 1}}), 2.0);
    EXPECT_DOUBLE_EQ(toDateTimeNumber({{2026, 6, 25}}), 46198.0);
    EXPECT_DOUBLE_EQ(toDateTimeNumber({{2026, 6, 25}, 12, 0, 0, 0}), 46198.5);
    const DateTime back = fromDateTimeNumber(46198.75);
    EXPECT_EQ(back, (DateTime{{2026, 6, 25}, 18, 0, 0, 0}));
    EXPECT_EQ(fromDateTimeNumber(0).date, (Date{1899, 12, 30}));
}

TEST(SqlDateTime, ReadsServerTextsOnly)
{
    EXPECT_EQ(parseSqlDateTime("2026-06-25"), (DateTime{{2026, 6, 25}}));
    EXPECT_EQ(parseSqlDateTime("2026-06-25 10:30:05"), (DateTime{{2026, 6, 25}, 10, 30, 5, 0}));
    EXPECT_EQ(parseSqlDateTime("2026-06-25 10:30:05.25"), (DateTime{{2026, 6, 25}, 10, 30, 5, 250000}));
    EXPECT_FALSE(parseSqlDateTime("0000-00-00"));
    EXPECT_FALSE(parseSqlDateTime("25.06.2026"));
    EXPECT_FALSE(parseSqlDateTime("2026-02-30"));
}
