#pragma once

#include "data/session/mysql_handles.h"

#include <string>
#include <string_view>

namespace kalvet {

/// A table or column name as statement text: in backticks, a backtick inside it doubled. Only the
/// program's own names go into statement text this way; values are always bound or quoted.
inline std::string quotedName(std::string_view name)
{
    std::string text = "`";
    for (const char c : name) {
        if (c == '`')
            text += '`';
        text += c;
    }
    return text + "`";
}

/// Appends a text value to a statement in single quotes, escaped by the client library for the
/// connection's character set, so that it reaches the server as one value and never as part of
/// the statement. For a statement with many values that runs once, where a server-side prepare
/// would cost a round trip and the binary protocol's conversions.
void appendQuoted(std::string& sql, MYSQL* handle, std::string_view value);

} // namespace kalvet
