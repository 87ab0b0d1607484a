#include "data/save/save_messages.h"

#include "data/dataset/register_table.h"
#include "data/dataset/text_form.h"
#include "data/save/save_conflict.h"
#include "data/session/connection.h"

#include <regex>

namespace kalvet::save_messages {

namespace {

// A message box holds a few screens of text: the rest is counted.
constexpr std::size_t kRowsInMessage = 10;

const char* const kNothingLost = "Ваши изменения не потеряны: они остаются в таблице.";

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

// The person a row describes: its full name, or a placeholder when it has none.
std::string personOf(const RecordValues& values, const std::vector<ResultColumn>& columns)
{
    for (std::size_t c = 0; c < columns.size() && c < values.size(); ++c)
        if (columns[c].name == register_table::kFullNameField && values[c] && !values[c]->empty())
            return *values[c];
    return "(без ФИО)";
}

// The column a server message names ("for column 'X'", "Column 'X' cannot be null", "for column
// `db`.`table`.`X`"); empty when it names none.
std::string columnNamedIn(const std::string& serverMessage)
{
    static const std::regex column(R"([Cc]olumn (?:'(\w+)'|`[^`]*`\.`[^`]*`\.`(\w+)`))");
    std::smatch m;
    if (!std::regex_search(serverMessage, m, column))
        return {};
    return m[1].matched ? m[1].str() : m[2].str();
}

} // namespace

std::string conflict(const std::vector<ResultColumn>& columns, const std::vector<RowConflict>& rows,
                     const ColumnTitles& titles, const ShortDateFormat& dateFormat)
{
    std::string text = "Изменения не записаны: другие операторы изменили или удалили эти записи после того, "
                       "как вы их открыли.\n";
    std::size_t count = 0;
    for (const RowConflict& row : rows) {
        if (++count > kRowsInMessage)
            break;
        text += "\n" + personOf(row.registerValues.empty() ? row.operatorValues : row.registerValues, columns);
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
    if (rows.size() > kRowsInMessage)
        text += "\n…и ещё записей: " + std::to_string(rows.size() - kRowsInMessage) + ".\n";
    text += "\nВаши изменения не потеряны. Нажмите «Записать изменения» ещё раз, чтобы записать ваши значения "
            "поверх значений других операторов (удалённая другим оператором запись будет добавлена заново).";
    return text;
}

std::string busy(bool triedAgain)
{
    const std::string wait = std::to_string(Connection::kLockWaitSeconds);
    return std::string("Изменения не записаны: в тот же момент другой оператор записывал те же записи, и сервер "
                       "не дал записать обе записи одновременно. ")
        + (triedAgain ? "Программа попробовала ещё раз, но записи всё ещё были заняты."
                      : "Программа ждала, пока он закончит, " + wait + " секунд, но записи всё ещё были заняты.")
        + "\n\n" + kNothingLost
        + " Нажмите «Записать изменения» ещё раз: изменения будут записаны, а изменения другого "
          "оператора программа сравнит с вашими, как обычно.";
}

std::string refusedRow(const RecordValues& values, const std::vector<ResultColumn>& columns, const ColumnTitles& titles,
                       const std::string& serverMessage)
{
    std::string text = "Сервер не принял запись «" + personOf(values, columns) + "»";
    if (const std::string column = columnNamedIn(serverMessage); !column.empty())
        for (const ResultColumn& c : columns)
            if (c.name == column)
                text += ", столбец «" + titleOf(titles, column) + "»";
    return text + ": " + serverMessage + "\n\nИзменения не записаны. " + kNothingLost
        + " Исправьте значение и нажмите «Записать изменения» ещё раз.";
}

std::string noRight(const std::string& serverMessage)
{
    return std::string("Изменения не записаны: у вашей учётной записи нет права записывать в реестр (его могли "
                       "отнять, пока программа работала). Обратитесь к администратору.\n\n")
        + kNothingLost + "\n\n" + serverMessage;
}

std::string rowNotFound(const RecordValues& values, const std::vector<ResultColumn>& columns)
{
    return "Изменения не записаны: запись «" + personOf(values, columns)
        + "» не найдена в реестре, хотя программа только что её проверила.\n\n" + kNothingLost
        + " Нажмите «Записать изменения» ещё раз; если сообщение повторится, нажмите «Открыть» и проверьте "
          "запись.";
}

std::string lostWhileWriting(const std::string& detail)
{
    return std::string("Изменения не записаны: связь с сервером базы данных прервалась или не установилась. "
                       "То, что успело дойти до сервера, он отменил.\n\n")
        + kNothingLost + " Нажмите «Записать изменения», когда связь восстановится.\n\n" + detail;
}

std::string confirmed()
{
    return "Связь с сервером прервалась после отправки изменений. Программа подключилась заново и проверила: "
           "изменения записаны.";
}

std::string notCommitted()
{
    return "Связь с сервером прервалась при записи изменений. Программа подключилась заново и проверила: "
           "изменения не записаны. Они сохранены в таблице: нажмите «Записать изменения» ещё раз, и каждое "
           "будет записано один раз.";
}

std::string unconfirmed(const std::string& detail)
{
    return "Связь с сервером прервалась при записи изменений, и проверить, записаны ли они, пока не удалось. "
           "Нажмите «Записать изменения», когда связь восстановится: программа сначала проверит, что записано, "
           "и ничего не запишет дважды.\n\n"
        + detail;
}

std::string unconfirmedQuestion()
{
    return "Последние изменения отправлены на сервер, но связь прервалась, и проверить, записаны ли они, пока не "
           "удалось. Если продолжить без записи, то, что не записано, будет потеряно.\n\nЗаписать изменения?";
}

void appendNotice(std::string& notices, const std::string& notice)
{
    notices += (notices.empty() ? "" : "\n\n") + notice;
}

std::string reopenFailed(const std::string& detail)
{
    return "Изменения записаны. Но прочитать реестр заново после записи не удалось, поэтому таблица пуста. "
           "Нажмите «Открыть», чтобы снова увидеть записи; вводить изменения заново не нужно.\n\n"
        + detail;
}

std::string missingMarksTable(std::string_view table)
{
    return "Изменения не записаны: в базе данных нет таблицы " + std::string(table)
        + ", по которой программа проверяет запись изменений. Попросите администратора создать её (см. "
          "sql/schema.sql). "
        + kNothingLost;
}

} // namespace kalvet::save_messages
