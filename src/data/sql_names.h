#pragma once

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

} // namespace kalvet
