#include "data/commit_marks.h"

#include "data/connection.h"
#include "data/error.h"
#include "data/save_messages.h"
#include "data/sql_names.h"
#include "data/statement.h"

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

std::string CommitMarks::condition(Connection& connection, const std::string& token)
{
    std::string text = "token = ";
    appendQuoted(text, connection, token);
    return text;
}

std::string CommitMarks::write(Connection& connection, const std::string& lastMark) const
{
    const std::string token = newToken();
    const std::string table = quotedName(m_table);
    try {
        // The session's previous mark becomes this one in one statement; the session's first save
        // (or one whose last mark was cleared away) inserts it.
        const std::string replace = "UPDATE " + table + " SET " + condition(connection, token)
            + ", saved_at = CURRENT_TIMESTAMP WHERE " + condition(connection, lastMark);
        if (lastMark.empty() || connection.execute(replace) != 1)
            connection.execute("INSERT INTO " + table + " SET " + condition(connection, token));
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
    const std::string sql
        = "SELECT token FROM " + quotedName(m_table) + " WHERE " + condition(connection, mark) + " LOCK IN SHARE MODE";
    return runSelect(connection, sql, {}).rows.size() == 1;
}

} // namespace kalvet
