#pragma once

#include "base/date.h"

#include <QString>

namespace kalvet {

/// The operator's short date format as the system locale gives it: the order of day, month and
/// year, their separator, and whether day and month take two digits.
ShortDateFormat systemShortDateFormat();

/// The same read from a Qt date pattern such as "dd.MM.yyyy" or "M/d/yy".
ShortDateFormat shortDateFormatFromPattern(const QString& pattern);

} // namespace kalvet
