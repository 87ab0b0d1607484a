#include "platform/regional_dates.h"

#include <QLocale>

#include <windows.h>

namespace kalvet {

ShortDateFormat systemShortDateFormat()
{
    // The short date format of the user's regional settings, with the user's own changes.
    // Its pattern letters (d, M, y) are those the pattern reader knows.
    wchar_t pattern[LOCALE_NAME_MAX_LENGTH * 4] = {};
    const int length
        = ::GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SSHORTDATE, pattern, static_cast<int>(std::size(pattern)));
    if (length <= 1)
        return shortDateFormatFromPattern(QLocale::system().dateFormat(QLocale::ShortFormat));
    return shortDateFormatFromPattern(QString::fromWCharArray(pattern, length - 1));
}

} // namespace kalvet
