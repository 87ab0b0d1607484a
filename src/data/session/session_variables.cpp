#include "data/session/session_variables.h"

#include "data/session/sql_text.h"

#include <algorithm>
#include <stdexcept>

namespace kalvet {

namespace {

bool plainIdentifier(const std::string& name)
{
    return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
    });
}

} // namespace

std::string sessionVariablesStatement(MYSQL* handle, const SessionVariables& variables)
{
    std::string sql = "SET ";
    for (const auto& [name, value] : variables) {
        if (!plainIdentifier(name))
            throw std::invalid_argument("not a plain name of a session variable: " + name);
        if (sql.size() > 4)
            sql += ", ";
        sql += "@" + name + " = ";
        if (!value) {
            sql += "NULL";
            continue;
        }
        appendQuoted(sql, handle, *value);
    }
    return sql;
}

} // namespace kalvet
