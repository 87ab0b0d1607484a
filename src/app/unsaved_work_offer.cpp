#include "app/unsaved_work_offer.h"

#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/save/save_messages.h"

#include <QDateTime>

namespace kalvet {

namespace {

/// The most persons the question names; the rest are counted.
constexpr std::size_t kPersonsNamed = 15;

const QString kHeldElsewhere = QStringLiteral(
    "Запущена другая копия программы с несохранёнными изменениями по этой же учётной записи: они остаются в "
    "ней и здесь не предлагаются.");

std::size_t columnOf(const char* field)
{
    const std::vector<FieldDef>& fields = register_table::fields();
    for (std::size_t column = 0; column < fields.size(); ++column)
        if (fields[column].name == field)
            return column;
    return 0;
}

/// How many columns a change of a row the register holds changed.
std::size_t changedColumns(const KeptChange& change)
{
    if (!change.reference)
        return change.values.size();
    std::size_t changed = 0;
    for (std::size_t column = 0; column < change.values.size(); ++column)
        if (change.values[column] != (*change.reference)[column])
            ++changed;
    return changed;
}

/// One person's line: the full name and what was done to the row.
QString personLine(const KeptChange& change)
{
    static const std::size_t fullName = columnOf(register_table::kFullNameField);
    const std::optional<std::string>& name = change.values[fullName];
    QString line = QStringLiteral("• ") + (name ? QString::fromStdString(*name) : QStringLiteral("(без ФИО)"));
    if (change.restoredFrom)
        return line + QStringLiteral(" — восстановление удалённой записи");
    switch (change.kind) {
    case ChangeRecord::Kind::Insert: return line + QStringLiteral(" — новая запись");
    case ChangeRecord::Kind::Delete: return line + QStringLiteral(" — удаление");
    case ChangeRecord::Kind::Update: break;
    }
    if (change.deletedSinceApplied)
        return line + QStringLiteral(" — удаление");
    return line + QStringLiteral(" — изменено полей: %1").arg(changedColumns(change));
}

QString refusal(const ChangeJournal::Reading& reading, const std::string& path, const std::string& aside)
{
    QString why;
    switch (reading.problem) {
    case journal_format::Problem::NotAuthentic:
        why = QStringLiteral("он не подписан паролем вашей учётной записи (его могли подменить или изменить)");
        break;
    case journal_format::Problem::OtherRegister:
        why = QStringLiteral("он записан для другого сервера, базы данных или учётной записи");
        break;
    case journal_format::Problem::Empty:
        why = QStringLiteral("изменения в нём прочитать не удалось: работа программы прервалась во время записи");
        break;
    case journal_format::Problem::NotAJournal:
    case journal_format::Problem::None:
        why = reading.reason.empty()
            ? QStringLiteral("он повреждён или записан не этой программой")
            : QStringLiteral("его не удалось прочитать: ") + QString::fromStdString(reading.reason);
        break;
    }
    const QString kept = aside.empty()
        ? QStringLiteral("файл оставлен на месте: ") + QString::fromStdString(path)
        : QStringLiteral("файл оставлен для администратора: ") + QString::fromStdString(aside);
    return QStringLiteral("Несохранённые изменения прошлой работы программы не возвращены: %1. Изменения из этого "
                          "файла в таблицу не попадут; %2")
        .arg(why, kept);
}

} // namespace

QString UnsavedWorkOffer::question(const UnsavedWork& work) const
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(work.lastChange).toLocalTime();
    const Date day{when.date().year(), when.date().month(), when.date().day()};
    QString persons;
    for (std::size_t i = 0; i < work.changes.size() && i < kPersonsNamed; ++i)
        persons += personLine(work.changes[i]) + QLatin1Char('\n');
    if (work.changes.size() > kPersonsNamed)
        persons += QStringLiteral("… и ещё записей: %1\n").arg(work.changes.size() - kPersonsNamed);
    const QString cutShort = work.cutShort
        ? QStringLiteral("\nПоследние изменения прочитать не удалось (работа программы прервалась во время их "
                         "записи): возвращается то, что было записано до них.\n")
        : QString();
    return QStringLiteral("При прошлой работе программы на этом компьютере остались несохранённые изменения: "
                          "записей — %1, последнее изменение %2 в %3.\n\n%4%5\nВернуть их в таблицу? Записаны они "
                          "будут только по кнопке «Записать изменения».")
        .arg(work.changes.size())
        .arg(QString::fromStdString(formatShortDate(day, m_dateFormat)), when.toString(QStringLiteral("HH:mm")),
             persons, cutShort);
}

void UnsavedWorkOffer::run(const Ask& ask, const Tell& tell)
{
    ChangeJournal& journal = m_session.journal;
    if (journal.heldElsewhere())
        tell(kHeldElsewhere);
    for (const std::string& path : journal.leftBehind()) {
        // Held from now on, until its work is brought back and saved or let go: no other copy of
        // the program offers it meanwhile.
        std::string failure;
        JournalFile::Claim claim = journal.claim(path, failure);
        if (!claim) {
            tell(kHeldElsewhere);
            continue;
        }
        ChangeJournal::Reading reading = journal.read(path);
        if (reading.problem == journal_format::Problem::Empty && !reading.work.cutShort) {
            // Nothing left unsaved in it: nothing to lose.
            journal.discard(path);
            continue;
        }
        if (reading.problem != journal_format::Problem::None) {
            tell(refusal(reading, path, journal.setAside(path)));
            continue;
        }
        UnsavedWork& work = reading.work;
        for (;;) {
            const Answer answer = ask(question(work), QStringLiteral("UnsavedWorkBox"), Answer::Yes);
            if (answer == Answer::None)
                return;
            if (answer == Answer::Yes) {
                const bool undecided = !work.undecidedMark.empty();
                m_session.restoreWork(work, std::move(claim));
                // A save whose COMMIT answer was lost is decided before anything else is done.
                if (undecided) {
                    switch (settleUnconfirmedSave(m_session.SQLQuery1, m_session.SQLTransaction1)) {
                    case UnconfirmedSave::FoundWritten: tell(QString::fromStdString(save_messages::confirmed())); break;
                    case UnconfirmedSave::StillUnknown:
                        tell(QString::fromStdString(save_messages::unconfirmed({})));
                        break;
                    case UnconfirmedSave::None:
                    case UnconfirmedSave::FoundNotWritten: break;
                    }
                }
                // One earlier run's work at a time in the grid: any other waits for the next start.
                return;
            }
            const Answer sure = ask(QStringLiteral("Несохранённые изменения (записей — %1) будут удалены безвозвратно. "
                                                   "Удалить их?")
                                        .arg(work.changes.size()),
                                    QStringLiteral("DiscardUnsavedWorkBox"), Answer::No);
            if (sure == Answer::None)
                return;
            if (sure == Answer::Yes) {
                journal.discard(path);
                break;
            }
        }
    }
}

} // namespace kalvet
