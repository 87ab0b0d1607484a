#pragma once

#include "base/date.h"

#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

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
