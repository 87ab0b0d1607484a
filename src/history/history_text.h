#pragma once

#include "base/date.h"
#include "data/history/history_reader.h"
#include "data/save/save_messages.h"

#include <QDateTime>
#include <QString>

#include <optional>
#include <string>

namespace kalvet {

/// How the entries of the history read in its windows.
namespace history_text {

/// The entry's time (the server's, in UTC) in the desktop's local time: the regional short date
/// and the time of day, "25.06.2026 14:05:09".
QString when(const DateTime& utc, const ShortDateFormat& format);

/// Who made the change: the database account, then the operating system's account and the
/// computer when the program told them ("orvik_user@10.0.0.5; ivanova, PC-12").
QString who(const HistoryEntry& entry);

/// What happened to the row: "добавлена", "изменена", "удалена", "восстановлена из записи 12".
QString what(const HistoryEntry& entry);

/// The column's title in the grid (from tablica.txt); the key and unknown columns by name.
QString columnTitle(const std::string& column, const ColumnTitles& titles);

/// A value as the grid shows it: a date in the regional short form, NULL as the empty text; an
/// empty text, which the grid cannot tell from NULL, as «(пусто)».
QString value(const std::string& column, const std::optional<std::string>& value, const ShortDateFormat& format);

/// True for a value that is an empty text, not NULL: shown as «(пусто)».
bool isEmptyText(const std::optional<std::string>& value);

/// The Qt pattern of a short date format ("dd.MM.yyyy"), for date fields.
QString datePattern(const ShortDateFormat& format);

/// The UTC time at which a local calendar day begins.
DateTime utcStartOfLocalDay(const QDate& day);

} // namespace history_text

} // namespace kalvet
