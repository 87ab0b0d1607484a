#include "data/session/sql_text.h"

namespace kalvet {

void appendQuoted(std::string& sql, MYSQL* handle, std::string_view value)
{
    const std::size_t start = sql.size();
    sql.resize(start + 2 * value.size() + 3);
    sql[start] = '\'';
    const unsigned long n = mysql_real_escape_string(handle, sql.data() + start + 1, value.data(),
                                                     static_cast<unsigned long>(value.size()));
    sql.resize(start + 1 + n);
    sql += '\'';
}

} // namespace kalvet
