#include "data/session/server_errors.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace kalvet::server_errors {

namespace {

// ER_ACCOUNT_HAS_BEEN_LOCKED (ALTER USER … ACCOUNT LOCK): MariaDB 10.4 and later say 4151,
// MySQL 5.7.6 and later 3118.
constexpr unsigned kMariaDbAccountLocked = 4151;
constexpr unsigned kMySqlAccountLocked = 3118;
// ER_CLIENT_INTERACTION_TIMEOUT: MySQL 8.0.24 and later tell a connection they closed after
// wait_timeout so. (MariaDB's 4031 is an error of CREATE TRIGGER … FOLLOWS, a statement the
// program never sends.)
constexpr unsigned kMySqlIdleTimeout = 4031;

} // namespace

bool connectionLost(unsigned code, std::string_view sqlState)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR
        || code == CR_CONN_HOST_ERROR || code == ER_CONNECTION_KILLED || code == ER_SERVER_SHUTDOWN
        || code == CR_COMMANDS_OUT_OF_SYNC || code == CR_SERVER_LOST_EXTENDED
        || code == kMySqlIdleTimeout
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
    return code == kMariaDbAccountLocked || code == kMySqlAccountLocked;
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
