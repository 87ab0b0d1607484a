#pragma once

#include "data/dataset/cached_change.h"
#include "data/dataset/grid_selection.h"
#include "data/session/row_store.h"
#include "data/session/sql_placeholders.h"
#include "data/session/statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// The row being edited or inserted with changes not yet posted, as a listener keeps it.
struct EditedRow {
    bool inserting = false;
    /// The change the edit goes on; 0 when the row has none not yet saved.
    std::uint64_t changeId = 0;
    /// Without such a change: the row as the edit began from it (as fetched, or as last saved).
    RecordValues reference;
    RecordValues values; ///< the row as being edited
};

/// One move of the unsaved work, as the change cache tells its listener: all a listener needs to
/// keep the work elsewhere, without asking anything back.
struct WorkStep {
    enum class Move {
        Typed,     ///< the row being edited changed; no change moved
        Edited,    ///< a change of a row the register holds took new values
        Added,     ///< a new row
        Deleted,   ///< a row deleted (a new row not yet written: dropped)
        Applied,   ///< written in a save's transaction, not committed yet
        Undecided, ///< the save's COMMIT goes out: its applied changes are undecided until answered
        Settled,   ///< a save ended or was decided: its changes saved, or pending again
        Dropped,   ///< let go: the changes of an undecided save, or all of them (allDropped)
        Restored,  ///< the work an earlier run kept, back in the grid
    };
    Move move = Move::Typed;
    /// The changes the move touched, as they now stand (those gone are saved or dropped).
    std::vector<const CachedChange*> changes;
    /// Every change and the row being edited are gone.
    bool allDropped = false;
    /// The mark of a save whose COMMIT answer is not in; empty when none is.
    std::string_view undecidedMark;
    /// The move changed the row being edited: edit is how it stands now, nullptr when none is.
    bool editChanged = false;
    const EditedRow* edit = nullptr;
    /// Anything is left unsaved after the move: a change pending or undecided, or an edit.
    bool workLeft = false;
};

/// Told of the grid's unsaved work as it moves, so that it can be kept outside the program (see
/// ChangeJournal).
class WorkListener {
public:
    /// The query was opened: the selection the work from now on is made in.
    virtual void selectionOpened(const GridSelection& selection) = 0;
    virtual void workMoved(const WorkStep& step) = 0;

protected:
    ~WorkListener() = default;
};

/// A change as an earlier run kept it (see ChangeJournal), given back to the cache.
struct KeptChange : ChangeRecord {
    std::uint64_t id = 0;
    /// The row it changes, as that run had it (as fetched, or as a save wrote it); nothing for a
    /// new row.
    std::optional<RecordValues> reference;
};

/// The changes made to a query's rows and not yet saved, one per changed row: its operation
/// (insert, update, delete), its values as fetched and as now, and what a save wrote of it; with
/// the insert, update and delete statements that write them back and, when set, the table whose
/// current rows a save checks them against. The cache alone moves a change's state: the query
/// tells it what the operator did, a save (see Save) how each change ended (applied in its
/// transaction, then saved, pending again or, when the answer to its COMMIT was lost, confirmed
/// later). It tells its listener every move.
///
/// It reads the query's result through the references it is made with: the result's columns,
/// the stored rows the changes' original values point into, and the result column of a field name.
class ChangeCache {
public:
    using Change = CachedChange;

    /// The table a save checks the changes against: its name, and the key field that finds a row
    /// (and names the key a new row is given by the server).
    struct CheckedTable {
        std::string table;
        std::string keyField;
    };

    /// owner names the query in error messages; columnOf gives the result column bound to a field
    /// name, -1 when none is.
    ChangeCache(std::string owner, const std::vector<ResultColumn>& columns, const RowStore& store,
                std::function<int(std::string_view)> columnOf);
    ChangeCache(const ChangeCache&) = delete;
    ChangeCache& operator=(const ChangeCache&) = delete;

    const std::string& owner() const { return m_owner; }
    const std::vector<ResultColumn>& columns() const { return m_columns; }
    const RowStore& store() const { return m_store; }

    void setStatements(std::string insertSql, std::string updateSql, std::string deleteSql);
    /// The statement that writes a kind of change (empty text when none is set).
    const PlaceholderStatement& statement(Change::Kind kind) const;
    /// The result column of a field name; nothing when none is bound.
    std::optional<std::size_t> findColumn(std::string_view field) const;
    /// The same; throws naming the field when none is bound.
    std::size_t columnOf(std::string_view field) const;

    /// Makes every save check its updated and deleted rows against the table's current rows,
    /// found by the key field (see ConflictCheck).
    void setConflictCheck(std::string tableName, std::string keyField);
    const std::optional<CheckedTable>& checkedTable() const { return m_checked; }
    /// The result column of the key field; nothing without a checked table.
    std::optional<std::size_t> keyColumn() const;

    /// Who is told of each move of the unsaved work; none by default.
    void setListener(WorkListener* listener) { m_listener = listener; }
    /// Tells the listener the selection the query was opened on.
    void tellSelection(const GridSelection& selection);

    // --- What the operator does ------------------------------------------------------------------
    /// The row being edited changed (nothing: no row is being edited with changes).
    void editChanged(std::optional<EditedRow> row);
    /// Records a new change of a row: as fetched (original), as a confirmed save wrote it (base),
    /// or a new row (neither); the cache owns it until cleared.
    Change* add(Change::Kind kind, RecordValues values, StoredRow original,
                std::optional<RecordValues> base = std::nullopt);
    /// The row being edited is posted with these values: onto its change (a change saved by a
    /// commit found made starts a new change of the row as written), or as a new change of the row
    /// as fetched (stored), or of a new row. Returns the row's change; the edit is over.
    Change* post(Change* onto, StoredRow stored, bool inserting, RecordValues values);
    /// New values for the row of a change, as a post onto it.
    Change* edit(Change* change, RecordValues values) { return post(change, nullptr, false, std::move(values)); }
    /// The row of a change (nullptr: of no change yet, as fetched in stored) is deleted; values are
    /// the row as it is deleted. Returns the row's change.
    Change* remove(Change* change, StoredRow stored, RecordValues values);
    /// A new row that brings back a deleted person, with that person's values.
    Change* addRestored(RecordValues values, std::string restoredFrom);
    /// A save showed the operator the server's row of a change in conflict (nullptr: gone there).
    void markSeen(Change& change, const RecordValues* serverRow);

    /// Every change, in the order the rows were first changed (those gone included).
    std::vector<const Change*> all() const;
    /// Drops every change.
    void clear();
    /// The changes the next save writes, in the order the rows were first changed.
    std::vector<Change*> pending() const;
    std::size_t pendingCount() const;
    /// True while changes are applied in a save not yet ended or decided (a save whose COMMIT
    /// answer was lost): they are neither pending nor saved until it is.
    bool hasApplied() const;
    /// The commit mark of a save whose COMMIT was sent and never answered, which applied the
    /// changes in state Applied; empty when no save is undecided.
    const std::string& undecidedMark() const { return m_undecidedMark; }

    // --- How a save ended, told by the save -----------------------------------------------------
    /// The save's COMMIT goes out with this mark: until its answer is in, and when it is lost until
    /// the mark is looked for, what the save applied is undecided.
    void markUndecided(std::string mark);
    /// The write of a change ran (or was skipped) in the save's transaction, with merged values
    /// when they were not the change's own; a new row holds the key the server gave it from now on.
    void markApplied(Change& change, std::optional<RecordValues> merged, std::optional<std::uint64_t> newKey);
    /// The save committed: what it applied is saved.
    void commitApplied();
    /// The save rolled back, or its lost COMMIT was found not made: every applied change is
    /// pending again (a new row without the key it was given, a change made since with its latest
    /// values, a row deleted since as a deletion); true when there were any.
    bool forgetApplied();
    /// A COMMIT whose answer was lost was found made: its changes are saved, and the rows changed
    /// or deleted since are pending changes of the rows as that commit wrote them.
    void confirmApplied();
    /// The operator let the changes of a save in doubt go: they are neither saved nor pending, and
    /// nothing is undecided any more.
    void dropApplied();

    // --- The work an earlier run kept ----------------------------------------------------------
    /// Makes a kept change again, by the same moves that made it: the operator's edit (of the row
    /// it changes, or of a new row), and when a save applied it, that save's applying and the
    /// operator's edits since. The moves are told as one Restored step at the end of the batch.
    Change* replay(const KeptChange& kept);
    /// Gathers the moves made while it lives into one step, told when it ends.
    class Batch {
    public:
        Batch(ChangeCache& cache, WorkStep::Move move);
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        ChangeCache& m_cache;
    };

private:
    /// A new change, not yet told.
    Change* create(Change::Kind kind, RecordValues values, StoredRow original,
                   std::optional<RecordValues> base = std::nullopt);
    static WorkStep::Move moveOf(Change::Kind kind);
    /// Tells the listener of a move (or gathers it into the batch).
    void report(WorkStep::Move move, std::vector<const Change*> changes, bool editChanged = false,
                bool allDropped = false);
    /// Ends the undecided state of what a save applied: settle is done to each applied change, the
    /// mark is forgotten and the listener told of them in one step. Returns how many there were.
    std::size_t settleApplied(WorkStep::Move move, const std::function<void(ChangeRecord&)>& settle);
    bool workLeft() const;

    std::string m_owner;
    const std::vector<ResultColumn>& m_columns;
    const RowStore& m_store;
    std::function<int(std::string_view)> m_columnOf;

    PlaceholderStatement m_insertStatement, m_updateStatement, m_deleteStatement;
    std::optional<CheckedTable> m_checked;
    std::vector<std::unique_ptr<Change>> m_changes; ///< in the order the rows were first changed
    std::string m_undecidedMark;
    std::optional<EditedRow> m_edit;
    WorkListener* m_listener = nullptr;
    std::uint64_t m_lastId = 0;
    /// The step a batch gathers; nothing outside a batch.
    std::optional<WorkStep> m_batch;
};

} // namespace kalvet
