#pragma once

#include "data/cached_change.h"
#include "data/conflict_check.h"
#include "data/row_store.h"
#include "data/sql_placeholders.h"
#include "data/statement.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// Told of the unsaved work of a query as it changes, so that it can be kept outside the program
/// (see ChangeJournal). Each step is one move of the work, to be kept as one.
class WorkObserver {
public:
    struct Step {
        std::vector<const CachedChange*> changes; ///< made or changed; those gone are saved or dropped
        bool editChanged = false;                 ///< the row being edited changed (see Query::editedRow)
        bool allDropped = false;                  ///< every change and the row being edited are gone
    };
    virtual void workChanged(const Step& step) = 0;

protected:
    ~WorkObserver() = default;
};

/// The changes made to a query's rows and not yet saved, one per changed row: its operation
/// (insert, update, delete), its values as fetched and as now, and what a save wrote of it; with
/// the insert, update and delete statements that write them back and, when set, the check of
/// other sessions' changes. A save (see Save) writes them and tells the cache how each ended:
/// applied in its transaction, then saved, pending again or, when the answer to its COMMIT was
/// lost, confirmed later.
///
/// It reads the query's result through the references it is made with: the result's columns,
/// the stored rows the changes' original values point into, and the result column of a field name.
class ChangeCache {
public:
    using Change = CachedChange;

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
    /// found by the key field (see ConflictCheck). The key field also names the key a new row is
    /// given by the server.
    void setConflictCheck(std::string tableName, std::string keyField);
    const std::optional<ConflictCheck>& conflictCheck() const { return m_check; }
    /// The result column of the key field; nothing without a conflict check.
    std::optional<std::size_t> keyColumn() const;

    /// Records a change; the cache owns it until cleared. base: see CachedChange::base. The caller
    /// reports the step once the change is complete.
    Change* add(Change::Kind kind, RecordValues values, StoredRow original,
                std::optional<RecordValues> base = std::nullopt);
    /// Takes a change kept from an earlier run (see ChangeJournal), with a fresh id.
    Change* adopt(CachedChange change);
    /// Who is told of each step of the unsaved work; none by default.
    void setObserver(WorkObserver* observer) { m_observer = observer; }
    /// Tells the observer of a step.
    void report(const WorkObserver::Step& step);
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
    /// the mark is looked for, what the save applied is undecided. Reported as a step.
    void markUndecided(std::string mark);
    /// The planned write of a change ran (or was skipped) in the save's transaction; a new row
    /// holds the key the server gave it from now on.
    void markApplied(PlannedWrite& write, std::optional<std::uint64_t> newKey);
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

private:
    /// Ends the undecided state of what a save applied: settle is done to each applied change, the
    /// mark is forgotten and the observer told of them in one step. Returns how many there were.
    std::size_t settleApplied(const std::function<void(Change&)>& settle);

    std::string m_owner;
    const std::vector<ResultColumn>& m_columns;
    const RowStore& m_store;
    std::function<int(std::string_view)> m_columnOf;

    PlaceholderStatement m_insertStatement, m_updateStatement, m_deleteStatement;
    std::optional<ConflictCheck> m_check;
    std::vector<std::unique_ptr<Change>> m_changes; ///< in the order the rows were first changed
    std::string m_undecidedMark;
    WorkObserver* m_observer = nullptr;
    std::uint64_t m_lastId = 0;
};

} // namespace kalvet
