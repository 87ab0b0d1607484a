#pragma once

#include "data/dataset/date_format.h"
#include "data/dataset/query.h"
#include "data/history/change_history.h"
#include "data/journal/change_journal.h"
#include "data/save/register_access.h"
#include "data/session/connection.h"
#include "data/session/connection_settings.h"
#include "data/session/transaction.h"

#include <functional>

namespace kalvet {

/// The program's database session on the register: the one connection, the one transaction on
/// it, the grid query `SQLQuery1` set up as the register's (its fields, the statements that write
/// its changes, the check of other sessions' changes at save, the new-row defaults), the look-up
/// query `SQLQuery2`, whose fields are made from each result, and the journal that keeps the
/// grid's unsaved work. Nothing is connected until the program logs in, or a query is first opened. The
/// components keep the names the main window knows them by.
class RegisterSession {
public:
    /// Connects with fixed settings.
    explicit RegisterSession(ConnectionSettings settings);
    /// Connects with the settings source gives at every connect, so that a corrected settings
    /// file is used by the next attempt; its errors are the connect's errors.
    explicit RegisterSession(std::function<ConnectionSettings()> settingsSource);
    RegisterSession(const RegisterSession&) = delete;
    RegisterSession& operator=(const RegisterSession&) = delete;

    /// The operator's short date format, for both queries: dates read and shown, and the date a
    /// new row starts with.
    void setDateFormat(const ShortDateFormat& format);
    const ShortDateFormat& dateFormat() const { return SQLQuery1.dateFormat(); }

    /// Who the program runs for, told to the server after every connect, so that the history of
    /// changes records it beside the database account.
    void setOperatorIdentity(const change_history::OperatorIdentity& identity);

    /// Reads what the account may do with the register (connecting when needed), after the
    /// program logged in; a connection lost later is made again by the next statement with what
    /// is known, and the account's rights are read again at the next log-in.
    RegisterAccess readAccess();
    /// What the account may do with the register, as read last; Full until then.
    RegisterAccess access() const { return m_access; }
    /// Told each time what the account may do is read (the same or changed).
    void setAccessListener(std::function<void(RegisterAccess)> listener) { m_accessListener = std::move(listener); }

    /// Brings back the work an earlier run left unsaved (see ChangeJournal::read), its journal held
    /// by claim: the grid is opened with the selection it was made in, by the program's own
    /// statements, and the changes are put back on its rows, pending as they were
    /// (Query::restoreChanges); the journal goes on in that work's file. An undecided save stays
    /// to be decided by its mark.
    void restoreWork(const UnsavedWork& work, JournalFile::Claim claim = nullptr);

    Connection MySQL55Connection1;
    Transaction SQLTransaction1{MySQL55Connection1};
    Query SQLQuery1{"SQLQuery1", SQLTransaction1};
    Query SQLQuery2{"SQLQuery2", SQLTransaction1};
    /// Keeps the grid's unsaved work on this computer once it is given a folder (keepIn).
    ChangeJournal journal{[this] { return journalIdentity(); }, [this] { return journalPassword(); }};

private:
    void configure();
    JournalIdentity journalIdentity() const;
    /// The account's password, which seals the journal; nothing when the account has none.
    std::optional<std::string> journalPassword() const;

    RegisterAccess m_access = RegisterAccess::Full;
    std::function<void(RegisterAccess)> m_accessListener;
};

} // namespace kalvet
