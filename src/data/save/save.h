#pragma once

#include "data/dataset/change_cache.h"
#include "data/dataset/date_format.h"
#include "data/save/change_writer.h"
#include "data/save/commit_marks.h"
#include "data/save/conflict_check.h"
#include "data/save/save_messages.h"

#include <chrono>
#include <functional>
#include <optional>
#include <string>

namespace kalvet {

class Transaction;

/// One save of a change cache's pending changes, the owner of its transaction from beginning to
/// end (run): it begins the transaction, checks the rows against other sessions' changes under a
/// row lock, writes, writes its commit mark, commits, and decides a COMMIT whose answer was lost
/// by that mark. It tells the change cache how each attempt ended. A save that ends any other way
/// than committed or in doubt is rolled back, by one rollback, also when the object goes.
///
/// Every refusal keeps every change, and the next save writes each once; its message is what the
/// operator reads (SaveRefusedError, SaveConflictError).
class Save {
public:
    /// The operator's names and format for the messages: the grid's column titles, by column
    /// name, and the short date format.
    struct Wording {
        ColumnTitles titles;
        ShortDateFormat dateFormat;
    };

    Save(ChangeCache& changes, Transaction& transaction, Wording wording = {});
    ~Save();
    Save(const Save&) = delete;
    Save& operator=(const Save&) = delete;

    /// The whole save. A save whose COMMIT answer was lost earlier is decided first, so that
    /// nothing is written twice. When other operators changed or deleted the same rows
    /// meanwhile, the save is refused before anything is written (SaveConflictError). When the
    /// server ends it in a deadlock with another save of the same rows (on a cluster also a
    /// conflicting commit on another node), or the connection is found lost before anything was
    /// written, it is rolled back and run once more by itself; the whole save waits for other
    /// sessions' row locks at most the connection's stated lock wait. Returns what
    /// the operator should be told although the changes are written (the answer to a COMMIT was
    /// lost and the changes were found written); otherwise the empty text.
    std::string run();

    /// Decides a save whose COMMIT answer was lost, by its mark: written (its changes are saved;
    /// those made since are pending changes of the rows as written) or not (every change it
    /// applied is pending again). Throws SaveRefusedError, still in doubt, when it cannot be
    /// found out now. Nothing when no save is in doubt.
    enum class Decision { NoneInDoubt, Written, NotWritten };
    Decision decideEarlierSave();

    /// The operator let the changes of a save in doubt go: nothing is decided any more, and its
    /// changes are neither pending nor saved.
    void abandonEarlierSave();

    /// Run after the changes are written and before the commit's mark and COMMIT: where a test of
    /// faults stops or kills the server at that very step.
    std::function<void()> beforeCommit;

private:
    enum class State { Idle, Open, InDoubt };

    /// Begins the save's transaction.
    void begin();
    /// The pending changes and what stands in their way (the locking read and the comparison).
    SavePlan check();
    /// Other sessions changed the rows in conflict with these changes: nothing is written.
    [[noreturn]] void refuseConflicts(std::vector<RowConflict> conflicts);
    /// Runs the planned writes in order, each reaching exactly its own row.
    void write(std::vector<PlannedWrite>& writes);
    /// Runs one; a restored person's insert tells the history from which key.
    ChangeWriter::Result writeOne(ChangeWriter& writer, const PlannedWrite& planned);
    /// Writes the mark and commits; true when the answer was lost and the commit found made by its
    /// mark. Found not made, or not decidable now, it throws SaveRefusedError.
    bool commit();
    bool decideLostCommit(const DbError& error);
    /// Looks for the mark of a save in doubt in a transaction of its own.
    bool findMark(const std::string& mark);
    /// The one rollback: the server's transaction ends, and what this save applied is pending
    /// again, unless its COMMIT is in doubt.
    void rollBack();
    /// Whether an attempt that failed with error is run once more.
    bool mayRunAgain(const DbError& error, bool wasConnected);
    /// What the operator reads about a save that ended with error.
    [[noreturn]] void refuse(const DbError& error);

    ChangeCache& m_changes;
    Transaction& m_transaction;
    Wording m_wording;
    CommitMarks m_marks;
    State m_state = State::Idle;
    bool m_wrote = false;       ///< this attempt sent a statement that changes rows
    bool m_reconnected = false; ///< run once more after the connection was lost
    bool m_rerun = false;       ///< run once more after another save held the rows
    std::chrono::steady_clock::time_point m_started;
    std::optional<unsigned> m_lockWait; ///< seconds a rerun may wait for a lock
    bool m_lockWaitChanged = false;
};

} // namespace kalvet
