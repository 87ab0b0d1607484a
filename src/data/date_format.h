#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

struct Date {
    int year = 0;
    int month = 0;
    int day = 0;
    friend bool operator==(const Date&, const Date&) = default;
};

struct DateTime {
    Date date;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int microsecond = 0;
    friend bool operator==(const DateTime&, const DateTime&) = default;
};

enum class DateOrder { DayMonthYear, MonthDayYear, YearMonthDay };

/// The operator's short date format: the order of the parts, their separator and whether day and
/// month are written with two digits. Years are always written with four digits.
struct ShortDateFormat {
    DateOrder order = DateOrder::DayMonthYear;
    std::string separator = ".";
    bool padDay = true;
    bool padMonth = true;
};

bool isValidDate(const Date& date);

/// Reads a date the way the operator types it: the parts in the format's order, split by its
/// separator; spaces and control characters at the end are ignored; two parts mean day and month
/// of the current year; a year below 100 is taken from the century window around today.
/// Throws ConversionError: `"<text>" is not a valid date format` when the text does not split
/// into numbers, "Invalid date" when the numbers make no calendar date.
Date parseShortDate(std::string_view text, const ShortDateFormat& format);

/// The short date text of a date, e.g. "25.06.2026".
std::string formatShortDate(const Date& date, const ShortDateFormat& format);

/// The short date text, followed by the time of day when it is not midnight.
std::string formatShortDateTime(const DateTime& value, const ShortDateFormat& format);

/// Date and date-time values as the server writes them ("2026-06-25", "2026-06-25 10:30:00");
/// std::nullopt for anything else, zero dates included.
std::optional<DateTime> parseSqlDateTime(std::string_view text);
std::string formatSqlDate(const Date& date);
std::string formatSqlDateTime(const DateTime& value);

/// Days since 30 December 1899, the time of day as the fraction (the classic date-time number).
double toDateTimeNumber(const DateTime& value);
DateTime fromDateTimeNumber(double number);

} // namespace kalvet
