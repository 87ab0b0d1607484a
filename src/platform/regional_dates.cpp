#include "platform/regional_dates.h"

namespace kalvet {

ShortDateFormat shortDateFormatFromPattern(const QString& pattern)
{
    ShortDateFormat format;
    QString order;
    QString separator;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        if (c == u'd' || c == u'M' || c == u'y') {
            qsizetype run = 0;
            while (i + run < pattern.size() && pattern.at(i + run) == c)
                ++run;
            if (!order.contains(c)) {
                order += c;
                if (c == u'd')
                    format.padDay = run >= 2;
                if (c == u'M')
                    format.padMonth = run >= 2;
            }
            i += run;
        } else {
            // The first run of other characters between two parts is the separator.
            if (separator.isEmpty() && !order.isEmpty() && order.size() < 3) {
                qsizetype run = 0;
                while (i + run < pattern.size() && !QStringView(u"dMy").contains(pattern.at(i + run)))
                    ++run;
                separator = pattern.mid(i, run).trimmed();
                if (separator.isEmpty())
                    separator = pattern.mid(i, run);
                i += run;
            } else {
                ++i;
            }
        }
    }
    if (order.startsWith(u'M'))
        format.order = DateOrder::MonthDayYear;
    else if (order.startsWith(u'y'))
        format.order = DateOrder::YearMonthDay;
    else
        format.order = DateOrder::DayMonthYear;
    if (!separator.isEmpty())
        format.separator = separator.toStdString();
    return format;
}

} // namespace kalvet
