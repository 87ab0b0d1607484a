#pragma once

#include <string>

namespace kalvet {

/// A calendar date; 0 in every part for none.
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

} // namespace kalvet
