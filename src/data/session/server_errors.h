#pragma once

#include <string_view>

namespace kalvet {

/// What the server's and the client library's error numbers mean to the program, in one place.
namespace server_errors {

/// The connection is of no further use: the server is gone, the connection timed out, or a cluster
/// node was cut off from the majority.
bool connectionLost(unsigned code, std::string_view sqlState = {});

/// The server refused a log-in for the account or its password (also for an account that logs in
/// only by the system's word).
bool accountRefused(unsigned code);

/// The server refused a log-in because the administrator locked the account.
bool accountLocked(unsigned code);

/// The server refused a statement for the account's rights: on a table, a column, the database,
/// or a right of the server's own.
bool refusedForRights(unsigned code);

/// Another session held the rows: a deadlock (on a cluster also a conflicting commit on another
/// node), or a wait for a row lock that ran out.
bool heldByAnotherSession(unsigned code);

} // namespace server_errors

} // namespace kalvet
