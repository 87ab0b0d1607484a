#pragma once

#include "app/message_box.h"
#include "data/dataset/date_format.h"
#include "data/journal/change_journal.h"

#include <QString>

#include <functional>

namespace kalvet {

class RegisterSession;

/// At start: the work an earlier run of the program left unsaved on this computer, for the same
/// server, database and account (its journal), offered back. "Да" (the default) puts it back in the
/// grid as pending changes, a save whose COMMIT answer was lost decided first by its mark; nothing
/// is written until "Записать изменения". "Нет" removes it after a second confirmation. A question
/// ended unanswered leaves it for the next start.
class UnsavedWorkOffer {
public:
    /// Asks a question of "Да" and "Нет", the given answer the default.
    using Ask = std::function<Answer(const QString& text, const QString& objectName, Answer byDefault)>;
    using Tell = std::function<void(const QString& text)>;

    UnsavedWorkOffer(RegisterSession& session, const ShortDateFormat& dateFormat)
        : m_session(session), m_dateFormat(dateFormat)
    {}

    void run(const Ask& ask, const Tell& tell);

    /// The question: how many persons' records, and when the work was last changed.
    QString question(const UnsavedWork& work) const;

private:
    RegisterSession& m_session;
    const ShortDateFormat& m_dateFormat;
};

} // namespace kalvet
