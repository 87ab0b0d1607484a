#pragma once

namespace kalvet {

class Connection;

/// What the account the program is connected as may do with the register.
enum class RegisterAccess {
    Full,     ///< look and change: the server allows every statement a save sends
    ViewOnly, ///< look only: the server refuses at least one of them
};

/// Asks the server whether the connected account may send the statements of a save: add,
/// change and delete the register's rows and write the save's mark. Each is prepared on the
/// server and never run: the server checks the account's rights at that point, given however
/// they were (on the table, the database, globally, through a role), and nothing is written.
/// Any other refusal (a table an old database lacks) is left to the statement that needs the table;
/// a lost connection is thrown.
RegisterAccess readRegisterAccess(Connection& connection);

} // namespace kalvet
