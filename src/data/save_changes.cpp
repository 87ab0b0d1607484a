#include "data/save_changes.h"

#include "data/field.h"
#include "data/query.h"
#include "data/register_table.h"
#include "data/save_conflict.h"
#include "data/transaction.h"

#include <mysqld_error.h>

#include <string>

namespace kalvet {

namespace {

// Another session's save held the same rows: a deadlock (on a cluster also a conflicting commit
// on another node) or a lock wait that ran out. Run by itself again, the save goes through.
bool heldByAnotherSave(const DbError& error)
{
    return error.serverCode() == ER_LOCK_DEADLOCK || error.serverCode() == ER_LOCK_WAIT_TIMEOUT;
}

void addNotice(std::string& notices, const std::string& notice)
{
    notices += (notices.empty() ? "" : "\n\n") + notice;
}

// Applies the cached changes and commits, running the whole save once more when another save
// held the same rows; every refusal keeps every change.
Transaction::CommitResult applyAndCommit(Query& grid, Transaction& transaction, const ColumnTitles& titles)
{
    for (int attempt = 1;; ++attempt) {
        try {
            grid.applyUpdates();
            return transaction.commit();
        } catch (const SaveConflictError& conflict) {
            throw SaveConflictError(save_messages::conflict(conflict, titles, grid.dateFormat()), conflict.columns(),
                                    conflict.rows());
        } catch (const SaveRefusedError&) {
            throw;
        } catch (const DbError& error) {
            if (heldByAnotherSave(error)) {
                transaction.rollback();
                if (attempt == 1)
                    continue;
                throw SaveRefusedError(ErrorCategory::Conflict, save_messages::busy(), error.serverCode(),
                                       error.sqlState());
            }
            if (error.category() == ErrorCategory::Connection)
                throw SaveRefusedError(ErrorCategory::Connection, save_messages::lostWhileWriting(error.what()),
                                       error.serverCode(), error.sqlState());
            if (error.category() == ErrorCategory::Statement && grid.refusedChangeValues())
                throw SaveRefusedError(
                    ErrorCategory::Statement,
                    save_messages::refusedRow(*grid.refusedChangeValues(), grid.columns(), titles, error.what()),
                    error.serverCode(), error.sqlState());
            throw;
        }
    }
}

} // namespace

std::string saveChanges(Query& grid, Transaction& transaction, const ColumnTitles& titles)
{
    const std::int32_t key = grid.fieldByName(register_table::kKeyField).asInt32();
    std::string notices;
    // A save whose commit answer was lost earlier: find out first what it wrote, so that nothing
    // is written twice; what it did not write, and changes made since, are written now.
    if (transaction.commitInDoubt() && transaction.resolveCommitInDoubt() == Transaction::Outcome::Made)
        addNotice(notices, save_messages::confirmed());
    if (applyAndCommit(grid, transaction, titles) == Transaction::CommitResult::CommittedAnswerLost)
        addNotice(notices, save_messages::confirmed());
    // Written: a failure to read the register again is told apart, and no reason to write again.
    try {
        grid.close();
        grid.open();
        grid.locate(register_table::kKeyField, std::to_string(key), LocateOptions{true, true});
    } catch (const DbError& error) {
        addNotice(notices, save_messages::reopenFailed(error.what()));
    }
    return notices;
}

} // namespace kalvet
