#include "platform/regional_dates.h"

#include <QLocale>

namespace kalvet {

ShortDateFormat systemShortDateFormat()
{
    // The system locale follows LC_TIME (then LC_ALL, LANG) of the environment.
    return shortDateFormatFromPattern(QLocale::system().dateFormat(QLocale::ShortFormat));
}

} // namespace kalvet
