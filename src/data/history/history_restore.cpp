#include "data/history/history_restore.h"

#include "base/text.h"
#include "data/dataset/field.h"
#include "data/dataset/query.h"
#include "data/dataset/register_table.h"

namespace kalvet {

RecordValues restoredRowValues(const Query& grid, const std::vector<HistoryValue>& deletedValues)
{
    RecordValues values(grid.columns().size());
    for (const HistoryValue& value : deletedValues) {
        if (value.column == register_table::kKeyField)
            continue;
        for (std::size_t column = 0; column < grid.columns().size(); ++column) {
            if (equalAsciiNoCase(grid.columns()[column].name, value.column))
                values[column] = value.oldValue;
        }
    }
    return values;
}

void restoreDeletedPerson(Query& grid, const HistoryEntry& deletion, const std::vector<HistoryValue>& deletedValues)
{
    if (!grid.active())
        throw RestoreRefusedError("Чтобы восстановить запись, сначала откройте реестр (кнопка «Открыть» "
                                  "или поиск по ФИО): восстановленная запись добавляется в таблицу.");
    grid.appendRestored(restoredRowValues(grid, deletedValues), deletion.rowKey);
}

void putBackValue(Query& grid, std::string_view rowKey, const std::string& column,
                  const std::optional<std::string>& storedValue)
{
    if (!grid.active() || grid.isEmpty() || grid.fieldByName(register_table::kKeyField).asText() != rowKey)
        throw RestoreRefusedError("Значение не возвращено: строка, историю которой вы смотрели, больше "
                                  "не текущая в таблице.");
    Field* field = grid.findField(column);
    if (!field || field->column() < 0 || column == register_table::kKeyField)
        throw RestoreRefusedError("Значение столбца " + column
                                  + " нельзя вернуть: в таблице нет такого "
                                    "столбца для правки.");
    // Exactly the stored value (an empty text stays an empty text, NULL stays NULL), checked for
    // the column's kind as a typed value is.
    const bool wasEditing = grid.isEditing();
    grid.edit();
    try {
        field->setAsStored(storedValue);
    } catch (...) {
        if (!wasEditing)
            grid.cancel();
        throw;
    }
    grid.post();
}

} // namespace kalvet
