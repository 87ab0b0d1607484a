#include "data/session/sql_placeholders.h"

namespace kalvet {

namespace {

bool isNameStart(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
}

bool isNameChar(char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9');
}

} // namespace

PlaceholderStatement parsePlaceholders(std::string_view sql)
{
    PlaceholderStatement out;
    out.sql.reserve(sql.size());
    std::size_t i = 0;
    const std::size_t n = sql.size();

    // Copies a quoted text or identifier; a doubled quote or a backslash escape stays inside it.
    const auto copyQuoted = [&](char quote) {
        out.sql += sql[i++];
        while (i < n) {
            const char c = sql[i];
            out.sql += c;
            ++i;
            if (c == '\\' && quote != '`' && i < n) {
                out.sql += sql[i++];
            } else if (c == quote) {
                if (i < n && sql[i] == quote) {
                    out.sql += sql[i++];
                } else {
                    return;
                }
            }
        }
    };
    const auto copyUntil = [&](std::string_view end) {
        const std::size_t at = sql.find(end, i);
        const std::size_t stop = at == std::string_view::npos ? n : at + end.size();
        out.sql.append(sql.substr(i, stop - i));
        i = stop;
    };

    while (i < n) {
        const char c = sql[i];
        if (c == '\'' || c == '"' || c == '`') {
            copyQuoted(c);
        } else if (c == '#' || (c == '-' && sql.substr(i, 3) == "-- ")) {
            copyUntil("\n");
        } else if (c == '/' && i + 1 < n && sql[i + 1] == '*') {
            copyUntil("*/");
        } else if (c == ':' && i + 1 < n && isNameStart(sql[i + 1])) {
            std::size_t end = i + 1;
            while (end < n && isNameChar(sql[end]))
                ++end;
            out.markerNames.emplace_back(sql.substr(i + 1, end - i - 1));
            out.sql += '?';
            i = end;
        } else {
            out.sql += c;
            ++i;
        }
    }
    return out;
}

} // namespace kalvet
