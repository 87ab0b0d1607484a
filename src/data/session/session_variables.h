#pragma once

#include "data/session/mysql_handles.h"

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvet {

/// User variables of a database session (`@name`) and their values; no value sets NULL.
using SessionVariables = std::vector<std::pair<std::string, std::optional<std::string>>>;

/// "SET @a = '…', @b = NULL": the values escaped by the client library for the connection's
/// character set, so that whatever they hold reaches the server as values. Names must be plain
/// identifiers (letters, digits, '_'; std::invalid_argument otherwise): they are the program's own.
std::string sessionVariablesStatement(MYSQL* handle, const SessionVariables& variables);

} // namespace kalvet
