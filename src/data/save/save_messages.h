#pragma once

#include "data/session/row_store.h"
#include "data/session/statement.h"

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

struct RowConflict;
struct ShortDateFormat;

/// The operator's names of the register's columns (the grid's titles), by column name.
using ColumnTitles = std::map<std::string, std::string, std::less<>>;

/// What the operator reads about a save, in one place: every way a save can end other than
/// quietly.
namespace save_messages {

/// Other operators changed or deleted the rows: for each row the person's full name, the column
/// titles, the value now in the register and the operator's own.
std::string conflict(const std::vector<ResultColumn>& columns, const std::vector<RowConflict>& rows,
                     const ColumnTitles& titles, const ShortDateFormat& dateFormat);

/// Another operator's save held the same rows at that moment (a lock waited for as long as a save
/// waits, a deadlock, a cluster's conflicting commit); triedAgain: the save was run once more by
/// itself and met them again.
std::string busy(bool triedAgain);

/// The server refused one row's values: whose row, which column when the server names it, and
/// the server's own words.
std::string refusedRow(const RecordValues& values, const std::vector<ResultColumn>& columns, const ColumnTitles& titles,
                       const std::string& serverMessage);

/// The server refused the save for the account's rights (taken away while the program runs).
std::string noRight(const std::string& serverMessage);

/// A change or deletion reached no row of the register.
std::string rowNotFound(const RecordValues& values, const std::vector<ResultColumn>& columns);

/// The connection was lost, or could not be made, before COMMIT: the server has undone what it
/// received.
std::string lostWhileWriting(const std::string& detail);

/// The answer to COMMIT was lost and the program, connected again, found the changes written.
std::string confirmed();
/// …found them not written.
std::string notCommitted();
/// …could not find out yet.
std::string unconfirmed(const std::string& detail);
/// Asked before changes of an unconfirmed save could be left behind.
std::string unconfirmedQuestion();

/// Adds a notice to those already gathered, a blank line between them.
void appendNotice(std::string& notices, const std::string& notice);

/// The changes were written, but reading the register again afterwards failed.
std::string reopenFailed(const std::string& detail);

/// The database lacks the table that lets a save be confirmed after a lost answer.
std::string missingMarksTable(std::string_view table);

} // namespace save_messages

} // namespace kalvet
