#include "data/save/commit_marks.h"

#include "data/save/save_messages.h"
#include "data/session/connection.h"
#include "data/session/error.h"
#include "data/session/sql_text.h"
#include "data/session/statement.h"

#include <mysqld_error.h>

#include <cstdint>
#include <random>

namespace kalvet {

namespace {

// 128 random bits as 32 hexadecimal digits: no other commit ever writes the same mark.
std::string newToken()
{
    std::random_device random;
    static const char digits[] = "0123456789abcdef";
    std::string token;
    for (int word = 0; word < 4; ++word) {
        std::uint32_t bits = random();
        for (int i = 0; i < 8; ++i, bits >>= 4)
            token += digits[bits & 0xF];
    }
    return token;
}

} // namespace

std::string CommitMarks::insertStatement() const
{
    return "INSERT INTO " + quotedName(m_table) + " SET token = ?";
}

std::string CommitMarks::replaceStatement() const
{
    return "UPDATE " + quotedName(m_table) + " SET token = ?, saved_at = CURRENT_TIMESTAMP WHERE token = ?";
}

std::string CommitMarks::write(Connection& connection, const std::string& lastMark) const
{
    const std::string token = newToken();
    try {
        // The session's previous mark becomes this one in one statement; the session's first save
        // (or one whose last mark was cleared away) inserts it.
        if (lastMark.empty()
            || connection.execute(withQuotedValues(connection, replaceStatement(), {token, lastMark})) != 1)
            connection.execute(withQuotedValues(connection, insertStatement(), {token}));
    } catch (const DbError& error) {
        if (error.serverCode() == ER_NO_SUCH_TABLE)
            throw SaveRefusedError(ErrorCategory::Configuration, save_messages::missingMarksTable(m_table),
                                   error.serverCode(), error.sqlState());
        throw;
    }
    return token;
}

bool CommitMarks::find(Connection& connection, const std::string& mark) const
{
    const std::string sql = withQuotedValues(
        connection, "SELECT token FROM " + quotedName(m_table) + " WHERE token = ? LOCK IN SHARE MODE", {mark});
    return runSelect(connection, sql, {}).rows.size() == 1;
}

} // namespace kalvet
