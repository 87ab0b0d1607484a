#include "data/register_access.h"

#include "data/connection.h"
#include "data/mysql_handles.h"
#include "data/register_table.h"
#include "data/sql_names.h"
#include "data/sql_placeholders.h"

#include <mysqld_error.h>

#include <string>

namespace kalvet {

namespace {

// The server's refusals of a statement for the account's rights.
bool refusedForRights(unsigned code)
{
    return code == ER_TABLEACCESS_DENIED_ERROR || code == ER_COLUMNACCESS_DENIED_ERROR
        || code == ER_DBACCESS_DENIED_ERROR || code == ER_SPECIFIC_ACCESS_DENIED_ERROR;
}

// True unless the server refuses the statement for this account's rights. Any other refusal (a
// table or column missing from an old database) is left to the statement itself, whose error the
// operator then reads where it matters.
bool allowed(Connection& connection, const std::string& sql)
{
    MysqlStmtHandle stmt(mysql_stmt_init(connection.handle()));
    if (!stmt)
        connection.raiseLastError("Cannot check the account's rights: ");
    if (mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size())) == 0)
        return true;
    const unsigned code = mysql_stmt_errno(stmt.get());
    if (refusedForRights(code))
        return false;
    if (Connection::isConnectionLoss(code, mysql_stmt_sqlstate(stmt.get())))
        connection.raiseStatementError(stmt.get(), "Cannot check the account's rights: ");
    return true;
}

} // namespace

RegisterAccess readRegisterAccess(Connection& connection)
{
    const std::string marks = quotedName(register_table::kCommitMarksTable);
    // The statements a save sends: the register's own, and the two that write the save's mark.
    const std::string statements[] = {
        parsePlaceholders(register_table::insertStatement()).sql,
        parsePlaceholders(register_table::updateStatement()).sql,
        parsePlaceholders(register_table::deleteStatement()).sql,
        "INSERT INTO " + marks + " SET token = ?",
        "UPDATE " + marks + " SET token = ?, saved_at = CURRENT_TIMESTAMP WHERE token = ?",
    };
    for (const std::string& sql : statements)
        if (!allowed(connection, sql))
            return RegisterAccess::ViewOnly;
    return RegisterAccess::Full;
}

} // namespace kalvet
