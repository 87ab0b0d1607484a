#include "data/save/register_access.h"

#include "data/dataset/register_table.h"
#include "data/save/commit_marks.h"
#include "data/session/connection.h"
#include "data/session/mysql_handles.h"
#include "data/session/server_errors.h"
#include "data/session/sql_placeholders.h"

#include <string>

namespace kalvet {

namespace {

// True unless the server refuses the statement for this account's rights. Any other refusal (a
// table or column missing from an old database) is left to the statement itself, whose error the
// operator then reads where it matters.
bool allowed(Connection& connection, const std::string& sql)
{
    MYSQL* handle = connection.handle();
    MysqlStmtHandle stmt(mysql_stmt_init(handle));
    if (!stmt)
        connection.raiseLastError("Cannot check the account's rights: ");
    bool prepared = false;
    connection.wait(handle, [&] {
        prepared = mysql_stmt_prepare(stmt.get(), sql.data(), static_cast<unsigned long>(sql.size())) == 0;
    });
    if (prepared)
        return true;
    const unsigned code = mysql_stmt_errno(stmt.get());
    if (server_errors::refusedForRights(code))
        return false;
    if (server_errors::connectionLost(code, mysql_stmt_sqlstate(stmt.get())))
        connection.raiseStatementError(stmt.get(), "Cannot check the account's rights: ");
    return true;
}

} // namespace

RegisterAccess readRegisterAccess(Connection& connection)
{
    const CommitMarks marks(register_table::kCommitMarksTable);
    // The statements a save sends: the register's own, and the two that write the save's mark.
    const std::string statements[] = {
        parsePlaceholders(register_table::insertStatement()).sql,
        parsePlaceholders(register_table::updateStatement()).sql,
        parsePlaceholders(register_table::deleteStatement()).sql,
        marks.insertStatement(),
        marks.replaceStatement(),
    };
    for (const std::string& sql : statements)
        if (!allowed(connection, sql))
            return RegisterAccess::ViewOnly;
    return RegisterAccess::Full;
}

} // namespace kalvet
