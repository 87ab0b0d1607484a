#include "data/register_session.h"

#include "data/register_table.h"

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
    // The account's rights as the server grants them when the connection is made: an account
    // that may only read gets a register it cannot change.
    MySQL55Connection1.setConnectedHandler([this] {
        m_access = readRegisterAccess(MySQL55Connection1);
        if (m_accessListener)
            m_accessListener(m_access);
    });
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

} // namespace kalvet
