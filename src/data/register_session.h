#pragma once

#include "data/change_history.h"
#include "data/change_journal.h"
#include "data/connection.h"
#include "data/connection_settings.h"
#include "data/date_format.h"
#include "data/query.h"
#include "data/register_access.h"
#include "data/transaction.h"

#include <functional>

namespace kalvet {

/// The program's database session on the register: the one connection, the one transaction on
/// it, the grid query `SQLQuery1` set up as the register's (its fields, the statements that write
/// its changes, the check of other sessions' changes at save, the new-row defaults) and the
/// look-up query `SQLQuery2`, whose fields are made from each result. Nothing is connected until
/// a query is first opened. The components keep the names the main window knows them by.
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
    /// What the account may do with the register, read from the server at every connect; Full
    /// until the first connect.
    RegisterAccess access() const { return m_access; }
    /// Told after each connect what the account may do (the same or changed).
    void setAccessListener(std::function<void(RegisterAccess)> listener) { m_accessListener = std::move(listener); }

    Connection MySQL55Connection1;
    Transaction SQLTransaction1{MySQL55Connection1};
    Query SQLQuery1{"SQLQuery1", SQLTransaction1};
    Query SQLQuery2{"SQLQuery2", SQLTransaction1};
    /// Keeps the grid's unsaved work on this computer once it is given a folder (keepIn).
    ChangeJournal journal{SQLQuery1, MySQL55Connection1};

private:
    void configure();

    RegisterAccess m_access = RegisterAccess::Full;
    std::function<void(RegisterAccess)> m_accessListener;
};

} // namespace kalvet
