#pragma once

#include "data/save/save_messages.h"

#include <string>

namespace kalvet {

class Query;
class Transaction;

/// "Записать изменения": remembers the current row's key (its low 32 bits, 0 for a new row), ends a
/// pending edit, saves the cached changes (see Save::run), reopens the query with its statement
/// and parameters and returns to the remembered row, or stays on the first row when it is gone.
///
/// A save that does not go through throws SaveRefusedError (SaveConflictError when other operators
/// changed the same rows) with what the operator reads; every change stays cached, and the next
/// save writes each once. Returns what the operator should be told although the changes are
/// written (the answer to a COMMIT was lost and the changes were found written; reading the
/// register again afterwards failed); otherwise the empty text.
std::string saveChanges(Query& grid, Transaction& transaction, const ColumnTitles& titles = {});

/// What became of a save whose COMMIT answer was lost, found out before anything leaves its
/// changes behind.
enum class UnconfirmedSave {
    None,            ///< no save was in doubt
    FoundWritten,    ///< its changes are saved
    FoundNotWritten, ///< its changes are pending again
    StillUnknown,    ///< the server could not be asked: still in doubt
};
UnconfirmedSave settleUnconfirmedSave(Query& grid, Transaction& transaction);

/// The operator let the changes of a save in doubt go: nothing is decided any more.
void abandonUnconfirmedSave(Query& grid, Transaction& transaction);

} // namespace kalvet
