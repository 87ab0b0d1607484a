#pragma once

#include <functional>
#include <map>
#include <string>

namespace kalvet {

class Query;
class SaveConflictError;
class Transaction;
struct ShortDateFormat;

/// The operator's names of the register's columns (the grid's titles), by column name.
using ColumnTitles = std::map<std::string, std::string, std::less<>>;

/// "Записать изменения": remembers the current row's key (its low 32 bits, 0 for a new row),
/// applies the cached changes, commits, reopens the query with its statement and parameters and
/// returns to the remembered row, or stays on the first row when it is gone.
///
/// When other operators changed or deleted the same rows meanwhile, the save is refused before
/// anything is written and throws SaveConflictError with the operator's message (see
/// conflictMessage); every change stays cached, and the next save writes over what was shown.
///
/// Returns a notice for the operator when the connection was lost after the commit was sent and
/// the changes were then found committed; otherwise the empty text. Found not committed, or not
/// found out, the save throws with the changes kept; the next save writes each once.
std::string saveChanges(Query& grid, Transaction& transaction, const ColumnTitles& titles = {});

/// The Russian message of a refused save: for each row the person's full name, the column
/// titles, the value now in the register and the operator's own.
std::string conflictMessage(const SaveConflictError& conflict, const ColumnTitles& titles,
                            const ShortDateFormat& dateFormat);

} // namespace kalvet
