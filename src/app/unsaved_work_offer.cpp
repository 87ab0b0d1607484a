#include "app/unsaved_work_offer.h"

#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/save/save_messages.h"

#include <QDateTime>

namespace kalvet {

QString UnsavedWorkOffer::question(const UnsavedWork& work) const
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(work.lastChange).toLocalTime();
    const Date day{when.date().year(), when.date().month(), when.date().day()};
    return QStringLiteral("При прошлой работе программы на этом компьютере остались несохранённые изменения: "
                          "записей — %1, последнее изменение %2 в %3.\n\nВернуть их в таблицу? Записаны они будут "
                          "только по кнопке «Записать изменения».")
        .arg(work.changes.size())
        .arg(QString::fromStdString(formatShortDate(day, m_dateFormat)), when.toString(QStringLiteral("HH:mm")));
}

void UnsavedWorkOffer::run(const Ask& ask, const Tell& tell)
{
    ChangeJournal& journal = m_session.journal;
    for (const std::string& path : journal.leftBehind()) {
        std::optional<UnsavedWork> work = journal.read(path);
        if (!work) {
            // Nothing to give back in it (or nothing readable): it goes.
            journal.discard(path);
            continue;
        }
        for (;;) {
            const Answer answer = ask(question(*work), QStringLiteral("UnsavedWorkBox"), Answer::Yes);
            if (answer == Answer::None)
                return;
            if (answer == Answer::Yes) {
                const bool undecided = !work->undecidedMark.empty();
                m_session.restoreWork(*work);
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
                                        .arg(work->changes.size()),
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
