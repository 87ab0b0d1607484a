#include "data/dataset/date_format.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace kalvet;

namespace {

const ShortDateFormat kRussian{DateOrder::DayMonthYear, ".", true, true};
const ShortDateFormat kAmerican{DateOrder::MonthDayYear, "/", false, false};
const ShortDateFormat kDottedMonthFirst{DateOrder::MonthDayYear, ".", true, true};
const ShortDateFormat kIso{DateOrder::YearMonthDay, "-", true, true};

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
    struct Case {
        const char* text;
        ShortDateFormat format;
        Date expected;
    };
    const Case cases[] = {
        {"25.06.2026", kRussian, {2026, 6, 25}},
        {"1.1.2001", kRussian, {2001, 1, 1}},
        {"25.06.2026  \t\r\n", kRussian, {2026, 6, 25}},
        {"6/25/2026", kAmerican, {2026, 6, 25}},
        {"2026-06-25", kIso, {2026, 6, 25}},
        {"29.02.2024", kRussian, {2024, 2, 29}},
        {"25.06.26", kRussian, {2026, 6, 25}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(parseShortDate(c.text, c.format), c.expected) << c.text;
}

TEST(ShortDate, TwoPartsMeanTheCurrentYear)
{
    EXPECT_EQ(parseShortDate("25.06", kRussian), (Date{currentYear(), 6, 25}));
}

TEST(ShortDate, RejectsWithTheOperatorsMessages)
{
    struct Case {
        const char* text;
        ShortDateFormat format;
        const char* message;
    };
    const Case cases[] = {
        {"25.06.2026", kAmerican, "\"25.06.2026\" is not a valid date format"},
        {"25.06.2026", kDottedMonthFirst, "Invalid date"},
        {"?", kRussian, "\"?\" is not a valid date format"},
        {"", kRussian, "\"\" is not a valid date format"},
        {" 25.06.2026", kRussian, "\" 25.06.2026\" is not a valid date format"},
        {"25.06.2026.1", kRussian, "\"25.06.2026.1\" is not a valid date format"},
        {"2026", kRussian, "\"2026\" is not a valid date format"},
        {"31.02.2026", kRussian, "Invalid date"},
        {"29.02.2025", kRussian, "Invalid date"},
        {"0.1.2001", kRussian, "Invalid date"},
        {"1.13.2001", kRussian, "Invalid date"},
        {"1.-1.2001", kRussian, "\"1.-1.2001\" is not a valid date format"},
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
    EXPECT_EQ(formatShortDate({2026, 6, 5}, kRussian), "05.06.2026");
    EXPECT_EQ(formatShortDate({26, 6, 5}, kRussian), "05.06.0026");
    EXPECT_EQ(formatShortDate({2026, 6, 5}, kAmerican), "6/5/2026");
    EXPECT_EQ(formatShortDate({2026, 6, 5}, kIso), "2026-06-05");
    EXPECT_EQ(formatShortDateTime({{2026, 6, 5}, 0, 0, 0, 0}, kRussian), "05.06.2026");
    EXPECT_EQ(formatShortDateTime({{2026, 6, 5}, 9, 3, 7, 0}, kRussian), "05.06.2026 09:03:07");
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

TEST(CalendarDate, KnowsMonthLengthsAndLeapYears)
{
    struct Case {
        Date date;
        bool valid;
    };
    const Case cases[] = {
        {{2026, 1, 31}, true},   {{2026, 4, 30}, true},  {{2026, 4, 31}, false}, {{2026, 12, 31}, true},
        {{2026, 2, 28}, true},   {{2026, 2, 29}, false}, {{2024, 2, 29}, true},  {{2024, 2, 30}, false},
        {{2000, 2, 29}, true},   {{1900, 2, 29}, false}, {{2100, 2, 29}, false}, {{1600, 2, 29}, true},
        {{1, 1, 1}, true},       {{9999, 12, 31}, true}, {{0, 12, 31}, false},   {{10000, 1, 1}, false},
        {{2026, 0, 1}, false},   {{2026, 13, 1}, false}, {{2026, 1, 0}, false},  {{2026, 1, 32}, false},
        {{2026, 1, 288}, false}, // would wrap to 32 in a byte
        {{2026, 257, 1}, false}, {{-1, 1, 1}, false},    {{65537, 1, 1}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(isValidDate(c.date), c.valid) << c.date.year << '-' << c.date.month << '-' << c.date.day;
}

TEST(DateTimeNumber, EveryDayOfFourDigitYearsRoundTrips)
{
    double expected = toDateTimeNumber({{1, 1, 1}});
    EXPECT_DOUBLE_EQ(expected, -693593.0);
    int days = 0;
    for (int year = 1; year <= 9999; ++year) {
        for (int month = 1; month <= 12; ++month) {
            for (int day = 1; day <= 31; ++day) {
                const Date date{year, month, day};
                if (!isValidDate(date))
                    continue;
                ++days;
                const double number = toDateTimeNumber({date});
                ASSERT_DOUBLE_EQ(number, expected) << year << '-' << month << '-' << day;
                ASSERT_EQ(fromDateTimeNumber(number).date, date) << number;
                expected += 1.0;
            }
        }
    }
    EXPECT_EQ(days, 3652059); // the days from 0001-01-01 to 9999-12-31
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
