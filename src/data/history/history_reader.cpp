#include "data/history/history_reader.h"

#include "data/dataset/date_format.h"
#include "data/dataset/query.h"
#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"
#include "data/history/change_history.h"

#include <mysqld_error.h>

#include <algorithm>
#include <utility>

namespace kalvet {

namespace {

// The entry's own columns, in this order, at the start of every statement's result.
const char* const kEntryColumns = "h.id, h.changed_utc, h.db_user, h.os_user, h.computer, h.program_version, "
                                  "h.row_key, h.kind, h.restored_from, h.fio";
constexpr std::size_t kEntryColumnCount = 10;

std::string noHistoryMessage()
{
    return std::string("В этой базе данных история изменений не ведётся: в ней нет таблиц ")
        + change_history::kEntriesTable + " и " + change_history::kValuesTable
        + ", её схема сделана до них.\n\nЧтобы история велась, администратор базы данных должен загрузить в неё "
          "файл sql/schema.sql из поставки программы (например: mariadb orvik < sql/schema.sql или mysql orvik < "
          "sql/schema.sql; файл только добавляет то, чего нет) и разрешить учётной записи программы читать историю "
          "(GRANT SELECT на обе таблицы, см. README). Всё остальное в программе работает и без истории.";
}

std::string missingTriggersMessage(int triggers)
{
    return std::string("В этой базе данных история изменений сейчас не ведётся: таблицы истории есть, но из трёх "
                       "триггеров сервера, которые её записывают, есть ")
        + std::to_string(triggers)
        + " (загрузка схемы остановилась на ошибке, или триггер удалили). Изменения реестра в историю не "
          "попадают.\n\nАдминистратор базы данных должен загрузить в неё файл sql/schema.sql заново (например: "
          "mysql orvik < sql/schema.sql или mariadb orvik < sql/schema.sql) под учётной записью, которой разрешено "
          "создавать триггеры; файл создаёт их заново и сохраняет все записи.";
}

std::string noRightMessage(const std::string& serverMessage)
{
    return std::string("Учётной записи базы данных, под которой работает программа, не разрешено читать историю "
                       "изменений. Администратор базы данных должен выдать ей право чтения таблиц ")
        + change_history::kEntriesTable + " и " + change_history::kValuesTable
        + " (GRANT SELECT, см. README).\n\nОтвет сервера: " + serverMessage;
}

// Opens the look-up query on a statement of the history; where none is kept, says so.
void openOnHistory(Query& lookUp, const std::string& sql, const std::vector<std::pair<std::string, ParamValue>>& params)
{
    lookUp.close();
    lookUp.setSql(sql);
    for (const auto& [name, value] : params)
        lookUp.setParam(name, value);
    try {
        lookUp.open();
    } catch (const DbError& error) {
        if (error.serverCode() == ER_NO_SUCH_TABLE)
            throw HistoryUnavailableError(noHistoryMessage(), error.serverCode());
        if (error.serverCode() == ER_TABLEACCESS_DENIED_ERROR)
            throw HistoryUnavailableError(noRightMessage(error.what()), error.serverCode());
        throw;
    }
}

// The history's tables can exist without the triggers that write them (a load of the schema that
// stopped at an error, a trigger dropped by hand): the view kalvet_triggers counts them for
// accounts that may not see triggers themselves. A database made before the view, or an account
// not allowed to read it, cannot tell, and is taken at its word.
void checkHistoryTriggers(Query& lookUp)
{
    lookUp.close();
    lookUp.setSql(std::string("select triggers from ") + change_history::kTriggersView);
    try {
        lookUp.open();
    } catch (const DbError& error) {
        if (error.serverCode() == ER_NO_SUCH_TABLE || error.serverCode() == ER_TABLEACCESS_DENIED_ERROR)
            return;
        throw;
    }
    const int triggers = lookUp.recordCount() == 1 ? std::stoi(std::string(lookUp.cellAt(0, 0).text())) : 0;
    lookUp.close();
    if (triggers < change_history::kTriggerCount)
        throw HistoryUnavailableError(missingTriggersMessage(triggers), 0);
}

std::optional<std::string> valueAt(const Query& query, std::size_t row, std::size_t column)
{
    const CellView cell = query.cellAt(row, column);
    if (cell.null)
        return std::nullopt;
    return std::string(cell.text());
}

std::string textAt(const Query& query, std::size_t row, std::size_t column)
{
    return std::string(query.cellAt(row, column).text());
}

HistoryKind kindOf(std::string_view text)
{
    if (text == "added")
        return HistoryKind::Added;
    if (text == "deleted")
        return HistoryKind::Deleted;
    if (text == "restored")
        return HistoryKind::Restored;
    return HistoryKind::Changed;
}

HistoryEntry entryAt(const Query& query, std::size_t row)
{
    HistoryEntry entry;
    entry.id = textAt(query, row, 0);
    entry.changedUtc = parseSqlDateTime(query.cellAt(row, 1).text()).value_or(DateTime{});
    entry.account = textAt(query, row, 2);
    entry.osUser = textAt(query, row, 3);
    entry.computer = textAt(query, row, 4);
    entry.version = textAt(query, row, 5);
    entry.rowKey = textAt(query, row, 6);
    entry.kind = kindOf(query.cellAt(row, 7).text());
    entry.restoredFrom = valueAt(query, row, 8);
    entry.fullName = textAt(query, row, 9);
    return entry;
}

HistoryValue valueRowAt(const Query& query, std::size_t row, std::size_t firstColumn)
{
    return {textAt(query, row, firstColumn), valueAt(query, row, firstColumn + 1),
            valueAt(query, row, firstColumn + 2)};
}

// The register's column order; columns it does not know (a key, a later column) after them.
void sortByColumnOrder(std::vector<HistoryValue>& values)
{
    const auto& fields = register_table::fields();
    const auto position = [&](const std::string& column) {
        const auto found
            = std::find_if(fields.begin(), fields.end(), [&](const FieldDef& f) { return f.name == column; });
        return found == fields.end() ? fields.size() : static_cast<std::size_t>(found - fields.begin());
    };
    std::stable_sort(values.begin(), values.end(), [&](const HistoryValue& a, const HistoryValue& b) {
        return position(a.column) < position(b.column);
    });
}

} // namespace

std::vector<HistoryEntry> readRowHistory(Query& lookUp, std::string_view rowKey)
{
    // The newest first; an entry's values follow it row by row (none for an entry without any).
    const std::string sql = std::string("select ") + kEntryColumns + ", v.column_name, v.old_value, v.new_value from "
        + change_history::kEntriesTable + " h left join " + change_history::kValuesTable
        + " v on v.entry_id = h.id where h.row_key = cast(:ROW_KEY as signed) "
        + "order by h.changed_utc desc, h.id desc";
    openOnHistory(lookUp, sql, {{"ROW_KEY", std::string(rowKey)}});
    std::vector<HistoryEntry> entries;
    for (std::size_t row = 0; row < lookUp.recordCount(); ++row) {
        if (entries.empty() || entries.back().id != lookUp.cellAt(row, 0).text())
            entries.push_back(entryAt(lookUp, row));
        if (!lookUp.cellAt(row, kEntryColumnCount).null)
            entries.back().values.push_back(valueRowAt(lookUp, row, kEntryColumnCount));
    }
    lookUp.close();
    checkHistoryTriggers(lookUp);
    for (HistoryEntry& entry : entries)
        sortByColumnOrder(entry.values);
    return entries;
}

std::vector<HistoryEntry> findDeletedPersons(Query& lookUp, const DeletedPersonsSearch& search)
{
    std::string sql = std::string("select ") + kEntryColumns + ", (select max(r.row_key) from "
        + change_history::kEntriesTable + " r where r.kind = 'restored' and r.restored_from = h.row_key) from "
        + change_history::kEntriesTable
        + " h where h.kind = 'deleted' and h.changed_utc >= :FROM_UTC and h.changed_utc < :TO_UTC";
    std::vector<std::pair<std::string, ParamValue>> params{{"FROM_UTC", formatSqlDateTime(search.fromUtc)},
                                                           {"TO_UTC", formatSqlDateTime(search.toUtc)}};
    if (!search.namePrefix.empty()) {
        // As the search by full name takes it: literally, '!' escaping the pattern's characters.
        sql += " and h.fio like :NAME escape '!'";
        params.emplace_back("NAME", fullNameSearchPattern(search.namePrefix));
    }
    sql += " order by h.changed_utc desc, h.id desc limit " + std::to_string(kDeletedPersonsLimit);
    openOnHistory(lookUp, sql, params);
    std::vector<HistoryEntry> entries;
    for (std::size_t row = 0; row < lookUp.recordCount(); ++row) {
        entries.push_back(entryAt(lookUp, row));
        entries.back().restoredAs = valueAt(lookUp, row, kEntryColumnCount);
    }
    lookUp.close();
    checkHistoryTriggers(lookUp);
    return entries;
}

std::vector<HistoryValue> readEntryValues(Query& lookUp, const std::string& entryId)
{
    openOnHistory(lookUp,
                  std::string("select column_name, old_value, new_value from ") + change_history::kValuesTable
                      + " where entry_id = cast(:ENTRY as unsigned)",
                  {{"ENTRY", entryId}});
    std::vector<HistoryValue> values;
    for (std::size_t row = 0; row < lookUp.recordCount(); ++row)
        values.push_back(valueRowAt(lookUp, row, 0));
    lookUp.close();
    sortByColumnOrder(values);
    return values;
}

} // namespace kalvet
