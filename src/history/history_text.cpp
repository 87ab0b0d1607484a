#include "history/history_text.h"

#include "data/dataset/date_format.h"
#include "data/dataset/register_table.h"
#include "data/dataset/text_form.h"

#include <algorithm>

namespace kalvet::history_text {

namespace {

QString qt(const std::string& text)
{
    return QString::fromStdString(text);
}

} // namespace

QString when(const DateTime& utc, const ShortDateFormat& format)
{
    const QDateTime local = QDateTime(QDate(utc.date.year, utc.date.month, utc.date.day),
                                      QTime(utc.hour, utc.minute, utc.second), Qt::UTC)
                                .toLocalTime();
    const QDate day = local.date();
    return qt(formatShortDate({day.year(), day.month(), day.day()}, format)) + QLatin1Char(' ')
        + local.time().toString(QStringLiteral("HH:mm:ss"));
}

QString who(const HistoryEntry& entry)
{
    QString text = qt(entry.account);
    QStringList program;
    if (!entry.osUser.empty())
        program << qt(entry.osUser);
    if (!entry.computer.empty())
        program << qt(entry.computer);
    if (!program.isEmpty())
        text += QStringLiteral("; ") + program.join(QStringLiteral(", "));
    return text;
}

QString what(const HistoryEntry& entry)
{
    switch (entry.kind) {
    case HistoryKind::Added: return QStringLiteral("добавлена");
    case HistoryKind::Deleted: return QStringLiteral("удалена");
    case HistoryKind::Restored:
        return QStringLiteral("восстановлена из записи %1").arg(qt(entry.restoredFrom.value_or(std::string())));
    case HistoryKind::Changed: break;
    }
    return QStringLiteral("изменена");
}

QString columnTitle(const std::string& column, const ColumnTitles& titles)
{
    if (column == register_table::kKeyField)
        return QStringLiteral("Ключ записи");
    const auto found = titles.find(column);
    return found != titles.end() && !found->second.empty() ? qt(found->second) : qt(column);
}

QString value(const std::string& column, const std::optional<std::string>& value, const ShortDateFormat& format)
{
    if (!value)
        return {};
    if (value->empty())
        return QStringLiteral("(пусто)");
    const auto& fields = register_table::fields();
    const auto field = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == column; });
    const FieldKind kind = field == fields.end() ? FieldKind::Text : field->kind;
    return qt(textForm(kind, CellView{value->data(), static_cast<std::uint32_t>(value->size()), false}, format));
}

bool isEmptyText(const std::optional<std::string>& value)
{
    return value && value->empty();
}

QString datePattern(const ShortDateFormat& format)
{
    const QString day = format.padDay ? QStringLiteral("dd") : QStringLiteral("d");
    const QString month = format.padMonth ? QStringLiteral("MM") : QStringLiteral("M");
    const QString year = QStringLiteral("yyyy");
    const QString separator = qt(format.separator);
    switch (format.order) {
    case DateOrder::MonthDayYear: return month + separator + day + separator + year;
    case DateOrder::YearMonthDay: return year + separator + month + separator + day;
    case DateOrder::DayMonthYear: break;
    }
    return day + separator + month + separator + year;
}

DateTime utcStartOfLocalDay(const QDate& day)
{
    const QDateTime utc = day.startOfDay().toUTC();
    const QDate d = utc.date();
    const QTime t = utc.time();
    return {{d.year(), d.month(), d.day()}, t.hour(), t.minute(), t.second(), 0};
}

} // namespace kalvet::history_text
