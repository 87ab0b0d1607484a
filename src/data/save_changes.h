#pragma once

#include "data/save_messages.h"

#include <string>

namespace kalvet {

class Query;
class Transaction;

/// "Записать изменения": remembers the current row's key (its low 32 bits, 0 for a new row),
/// applies the cached changes, commits, reopens the query with its statement and parameters and
/// returns to the remembered row, or stays on the first row when it is gone.
///
/// A save whose commit answer was lost earlier is decided first, so that nothing is written twice.
/// When other operators changed or deleted the same rows meanwhile, the save is refused before
/// anything is written (SaveConflictError, with save_messages::conflict). When the server refuses
/// the save because another operator's save held the same rows at that moment (deadlock, lock
/// wait timeout, a cluster's conflicting commit), it is rolled back and run once more by itself;
/// refused again, it throws SaveRefusedError with save_messages::busy. A row the server refuses,
/// a lost connection and a lost commit that is not made or not decidable throw SaveRefusedError
/// too. Every change stays cached on every refusal, and the next save writes each once.
///
/// Returns what the operator should be told although the changes are written (the connection was
/// lost after COMMIT and the changes were found written; reading the register again afterwards
/// failed); otherwise the empty text.
std::string saveChanges(Query& grid, Transaction& transaction, const ColumnTitles& titles = {});

} // namespace kalvet
