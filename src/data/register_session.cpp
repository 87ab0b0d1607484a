#include "data/register_session.h"

#include "data/dataset/register_table.h"

namespace kalvet {

RegisterSession::RegisterSession(ConnectionSettings settings) : MySQL55Connection1(std::move(settings))
{
    configure();
}

RegisterSession::RegisterSession(std::function<ConnectionSettings()> settingsSource)
{
    MySQL55Connection1.setSettingsSource(std::move(settingsSource));
    configure();
}

void RegisterSession::configure()
{
    register_table::configure(SQLQuery1);
    // Every new row starts with the register's defaults, dates in the operator's format.
    SQLQuery1.setAfterInsert([](Query& query) { register_table::applyNewRowDefaults(query, query.dateFormat()); });
    SQLQuery1.setWorkListener(&journal);
}

void RegisterSession::setDateFormat(const ShortDateFormat& format)
{
    SQLQuery1.setDateFormat(format);
    SQLQuery2.setDateFormat(format);
}

void RegisterSession::setOperatorIdentity(const change_history::OperatorIdentity& identity)
{
    MySQL55Connection1.setSessionVariables(change_history::identityVariables(identity));
}

RegisterAccess RegisterSession::readAccess()
{
    // The account's rights as the server grants them: an account that may only read gets a
    // register it cannot change.
    m_access = readRegisterAccess(MySQL55Connection1);
    if (m_accessListener)
        m_accessListener(m_access);
    return m_access;
}

void RegisterSession::restoreWork(const UnsavedWork& work, JournalFile::Claim claim)
{
    journal.continueIn(work.path, std::move(claim));
    try {
        openSelection(SQLQuery1, work.selection, SQLQuery1.dateFormat());
        SQLQuery1.restoreChanges(work.changes, work.undecidedMark);
    } catch (...) {
        // Not brought back: the earlier run's journal stays as it is, for the next start.
        journal.continueIn({}, nullptr);
        throw;
    }
}

std::optional<std::string> RegisterSession::journalPassword() const
{
    const std::string& password = MySQL55Connection1.settings().password;
    return password.empty() ? std::nullopt : std::optional<std::string>(password);
}

JournalIdentity RegisterSession::journalIdentity() const
{
    const ConnectionSettings& s = MySQL55Connection1.settings();
    return {s.host, s.port, s.socket, s.database, s.user};
}

} // namespace kalvet
