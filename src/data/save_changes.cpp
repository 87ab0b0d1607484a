#include "data/save_changes.h"

#include "data/field.h"
#include "data/query.h"
#include "data/register_table.h"
#include "data/save_conflict.h"
#include "data/text_form.h"
#include "data/transaction.h"

#include <string>

namespace kalvet {

namespace {

const char* const kCommittedAnswerLostNotice
    = "Связь с сервером прервалась после отправки изменений. Программа подключилась заново и проверила: "
      "изменения записаны.";

// A message box holds a few screens of text: the rest is counted.
constexpr std::size_t kRowsInMessage = 10;

std::string shown(const RecordValues& values, const ResultColumn& column, std::size_t c,
                  const ShortDateFormat& dateFormat)
{
    if (!values[c])
        return "(пусто)";
    return "«" + textForm(column.kind, cellOf(values, c), dateFormat) + "»";
}

std::string titleOf(const ColumnTitles& titles, const std::string& name)
{
    const auto found = titles.find(name);
    return found == titles.end() || found->second.empty() ? name : found->second;
}

} // namespace

std::string conflictMessage(const SaveConflictError& conflict, const ColumnTitles& titles,
                            const ShortDateFormat& dateFormat)
{
    const std::vector<ResultColumn>& columns = conflict.columns();
    std::size_t fio = columns.size();
    for (std::size_t c = 0; c < columns.size(); ++c)
        if (columns[c].name == "FIO")
            fio = c;
    const auto personOf = [&](const RowConflict& row) -> std::string {
        if (fio == columns.size())
            return "(без ФИО)";
        const RecordValues& values = row.registerValues.empty() ? row.operatorValues : row.registerValues;
        return values[fio] && !values[fio]->empty() ? *values[fio] : "(без ФИО)";
    };

    std::string text = "Изменения не записаны: другие операторы изменили или удалили эти записи после того, "
                       "как вы их открыли.\n";
    std::size_t count = 0;
    for (const RowConflict& row : conflict.rows()) {
        if (++count > kRowsInMessage)
            break;
        text += "\n" + personOf(row);
        switch (row.kind) {
        case RowConflict::Kind::ChangedOnBothSides: text += ":\n"; break;
        case RowConflict::Kind::UpdateOfDeletedRow:
            text += ": запись удалена другим оператором, а вы её изменили:\n";
            break;
        case RowConflict::Kind::DeleteOfChangedRow:
            text += ": запись изменена другим оператором, а вы её удалили:\n";
            break;
        }
        for (std::size_t c : row.columns) {
            text += "  " + titleOf(titles, columns[c].name) + ": ";
            if (!row.registerValues.empty())
                text += "в реестре " + shown(row.registerValues, columns[c], c, dateFormat) + ", ";
            text += "у вас " + shown(row.operatorValues, columns[c], c, dateFormat) + "\n";
        }
    }
    if (conflict.rows().size() > kRowsInMessage)
        text += "\n…и ещё записей: " + std::to_string(conflict.rows().size() - kRowsInMessage) + ".\n";
    text += "\nВаши изменения не потеряны. Нажмите «Записать изменения» ещё раз, чтобы записать ваши значения "
            "поверх значений других операторов (удалённая другим оператором запись будет добавлена заново).";
    return text;
}

std::string saveChanges(Query& grid, Transaction& transaction, const ColumnTitles& titles)
{
    const std::int32_t key = grid.fieldByName(register_table::kKeyField).asInt32();
    bool answerLost = false;
    // A save whose commit answer was lost earlier: find out first what it wrote, so that nothing
    // is written twice; changes made since are written now.
    if (transaction.commitInDoubt() && transaction.resolveCommitInDoubt())
        answerLost = true;
    try {
        grid.applyUpdates();
    } catch (const SaveConflictError& conflict) {
        throw SaveConflictError(conflictMessage(conflict, titles, grid.dateFormat()), conflict.columns(),
                                conflict.rows());
    }
    answerLost = transaction.commit() == Transaction::CommitResult::CommittedAnswerLost || answerLost;
    grid.close();
    grid.open();
    grid.locate(register_table::kKeyField, std::to_string(key), LocateOptions{true, true});
    return answerLost ? kCommittedAnswerLostNotice : std::string();
}

} // namespace kalvet
