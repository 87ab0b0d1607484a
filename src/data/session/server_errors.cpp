#include "data/session/server_errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace kalvet::server_errors {

namespace {

// MariaDB 10.4 and later: the account is locked (ALTER USER … ACCOUNT LOCK).
constexpr unsigned kAccountLockedError = 4151;

} // namespace

bool connectionLost(unsigned code, std::string_view sqlState)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR
        || code == CR_CONN_HOST_ERROR || code == ER_CONNECTION_KILLED || code == ER_SERVER_SHUTDOWN
        || code == CR_COMMANDS_OUT_OF_SYNC
        || code == CR_SERVER_LOST_EXTENDED
        // "WSREP has not yet prepared node for application use": a cluster node cut off from
        // the majority, which answers every statement so.
        || (code == ER_UNKNOWN_COM_ERROR && sqlState == "08S01");
}

bool accountRefused(unsigned code)
{
    return code == ER_ACCESS_DENIED_ERROR || code == ER_ACCESS_DENIED_NO_PASSWORD_ERROR;
}

bool accountLocked(unsigned code)
{
    return code == kAccountLockedError;
}

bool refusedForRights(unsigned code)
{
    return code == ER_TABLEACCESS_DENIED_ERROR || code == ER_COLUMNACCESS_DENIED_ERROR
        || code == ER_DBACCESS_DENIED_ERROR || code == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

bool heldByAnotherSession(unsigned code)
{
    return code == ER_LOCK_DEADLOCK || code == ER_LOCK_WAIT_TIMEOUT;
}

} // namespace kalvet::server_errors
