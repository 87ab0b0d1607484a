#include "data/dataset/date_format.h"

#include "base/text.h"
#include "data/session/error.h"
#include "platform/local_time.h"

#include <chrono>
#include <cmath>
#include <vector>

namespace kalvet {

namespace {

using std::chrono::sys_days;

std::chrono::year_month_day calendarDate(const Date& date)
{
    return {std::chrono::year(date.year), std::chrono::month(static_cast<unsigned>(date.month)),
            std::chrono::day(static_cast<unsigned>(date.day))};
}

// Days from 1970-01-01 to the given date of the proleptic Gregorian calendar.
long long daysSinceUnixEpoch(const Date& date)
{
    return sys_days(calendarDate(date)).time_since_epoch().count();
}

Date dateFromDays(long long days)
{
    const std::chrono::year_month_day date{sys_days(std::chrono::days(days))};
    return {static_cast<int>(date.year()), static_cast<int>(static_cast<unsigned>(date.month())),
            static_cast<int>(static_cast<unsigned>(date.day()))};
}

// 30 December 1899, day 0 of date-time numbers, counted from 1970-01-01.
const long long kDateTimeEpoch = daysSinceUnixEpoch({1899, 12, 30});

// Up to nine digits and nothing else, so that the value always fits an int.
std::optional<int> parseNumber(std::string_view digits)
{
    if (digits.size() > 9 || digits.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return parseInteger<int>(digits);
}

// Two-digit years fall in the hundred years around today: up to fifty years ahead.
int expandYear(int year, std::size_t digits)
{
    if (digits > 2)
        return year;
    const int current = localToday().year;
    int expanded = current / 100 * 100 + year;
    if (expanded > current + 50)
        expanded -= 100;
    else if (expanded <= current - 50)
        expanded += 100;
    return expanded;
}

void appendNumber(std::string& out, int value, int width)
{
    std::string digits = std::to_string(value);
    if (static_cast<int>(digits.size()) < width)
        out.append(static_cast<std::size_t>(width) - digits.size(), '0');
    out += digits;
}

// " hh:mm:ss"
void appendTimeOfDay(std::string& out, const DateTime& value)
{
    out += ' ';
    appendNumber(out, value.hour, 2);
    out += ':';
    appendNumber(out, value.minute, 2);
    out += ':';
    appendNumber(out, value.second, 2);
}

} // namespace

bool isValidDate(const Date& date)
{
    // The range checks come first: the calendar types hold only small values.
    return date.year >= 1 && date.year <= 9999 && date.month >= 1 && date.month <= 12 && date.day >= 1 && date.day <= 31
        && calendarDate(date).ok();
}

Date parseShortDate(std::string_view text, const ShortDateFormat& format)
{
    const auto notAFormat = [&] { return ConversionError("\"" + std::string(text) + "\" is not a valid date format"); };

    std::string_view rest = text;
    while (!rest.empty() && static_cast<unsigned char>(rest.back()) <= ' ')
        rest.remove_suffix(1);
    if (rest.empty() || format.separator.empty())
        throw notAFormat();

    std::vector<std::string_view> parts;
    for (;;) {
        const std::size_t at = rest.find(format.separator);
        parts.push_back(rest.substr(0, at));
        if (at == std::string_view::npos)
            break;
        rest.remove_prefix(at + format.separator.size());
    }
    if (parts.size() < 2 || parts.size() > 3)
        throw notAFormat();

    std::vector<int> numbers;
    for (std::string_view part : parts) {
        const std::optional<int> number = parseNumber(part);
        if (!number)
            throw notAFormat();
        numbers.push_back(*number);
    }

    Date date;
    if (numbers.size() == 2) {
        date.year = localToday().year;
        if (format.order == DateOrder::MonthDayYear || format.order == DateOrder::YearMonthDay) {
            date.month = numbers[0];
            date.day = numbers[1];
        } else {
            date.day = numbers[0];
            date.month = numbers[1];
        }
    } else {
        switch (format.order) {
        case DateOrder::DayMonthYear: date = {expandYear(numbers[2], parts[2].size()), numbers[1], numbers[0]}; break;
        case DateOrder::MonthDayYear: date = {expandYear(numbers[2], parts[2].size()), numbers[0], numbers[1]}; break;
        case DateOrder::YearMonthDay: date = {expandYear(numbers[0], parts[0].size()), numbers[1], numbers[2]}; break;
        }
    }
    if (!isValidDate(date))
        throw ConversionError("Invalid date");
    return date;
}

std::string formatShortDate(const Date& date, const ShortDateFormat& format)
{
    std::string out;
    const auto day = [&] { appendNumber(out, date.day, format.padDay ? 2 : 1); };
    const auto month = [&] { appendNumber(out, date.month, format.padMonth ? 2 : 1); };
    const auto year = [&] { appendNumber(out, date.year, 4); };
    switch (format.order) {
    case DateOrder::DayMonthYear: day(), out += format.separator, month(), out += format.separator, year(); break;
    case DateOrder::MonthDayYear: month(), out += format.separator, day(), out += format.separator, year(); break;
    case DateOrder::YearMonthDay: year(), out += format.separator, month(), out += format.separator, day(); break;
    }
    return out;
}

std::string formatShortDateTime(const DateTime& value, const ShortDateFormat& format)
{
    std::string out = formatShortDate(value.date, format);
    if (value.hour || value.minute || value.second)
        appendTimeOfDay(out, value);
    return out;
}

std::optional<DateTime> parseSqlDateTime(std::string_view text)
{
    // YYYY-MM-DD[ hh:mm:ss[.ffffff]]
    const auto number = [&](std::size_t at, std::size_t length) -> std::optional<int> {
        if (text.size() < at + length)
            return std::nullopt;
        return parseNumber(text.substr(at, length));
    };
    if (text.size() < 10 || text[4] != '-' || text[7] != '-')
        return std::nullopt;
    DateTime value;
    const auto y = number(0, 4), m = number(5, 2), d = number(8, 2);
    if (!y || !m || !d)
        return std::nullopt;
    value.date = {*y, *m, *d};
    if (!isValidDate(value.date))
        return std::nullopt;
    if (text.size() == 10)
        return value;
    if (text.size() < 19 || (text[10] != ' ' && text[10] != 'T') || text[13] != ':' || text[16] != ':')
        return std::nullopt;
    const auto hh = number(11, 2), mi = number(14, 2), ss = number(17, 2);
    if (!hh || !mi || !ss || *hh > 23 || *mi > 59 || *ss > 59)
        return std::nullopt;
    value.hour = *hh;
    value.minute = *mi;
    value.second = *ss;
    if (text.size() > 20 && text[19] == '.') {
        std::string fraction(text.substr(20, 6));
        fraction.resize(6, '0');
        const auto micro = parseNumber(fraction);
        if (!micro)
            return std::nullopt;
        value.microsecond = *micro;
    }
    return value;
}

std::string formatSqlDate(const Date& date)
{
    std::string out;
    appendNumber(out, date.year, 4);
    out += '-';
    appendNumber(out, date.month, 2);
    out += '-';
    appendNumber(out, date.day, 2);
    return out;
}

std::string formatSqlDateTime(const DateTime& value)
{
    std::string out = formatSqlDate(value.date);
    appendTimeOfDay(out, value);
    return out;
}

double toDateTimeNumber(const DateTime& value)
{
    const long long days = daysSinceUnixEpoch(value.date) - kDateTimeEpoch;
    const double fraction
        = (value.hour * 3600.0 + value.minute * 60.0 + value.second + value.microsecond / 1e6) / 86400.0;
    // Before the epoch the fraction counts away from zero, as date-time numbers do.
    return days >= 0 ? static_cast<double>(days) + fraction : static_cast<double>(days) - fraction;
}

DateTime fromDateTimeNumber(double number)
{
    const double whole = std::trunc(number);
    const double fraction = std::fabs(number - whole);
    DateTime value;
    value.date = dateFromDays(static_cast<long long>(whole) + kDateTimeEpoch);
    long long micro = std::llround(fraction * 86400e6);
    if (micro >= 86400000000LL)
        micro = 86400000000LL - 1;
    value.hour = static_cast<int>(micro / 3600000000LL);
    value.minute = static_cast<int>(micro / 60000000LL % 60);
    value.second = static_cast<int>(micro / 1000000LL % 60);
    value.microsecond = static_cast<int>(micro % 1000000LL);
    return value;
}

} // namespace kalvet
