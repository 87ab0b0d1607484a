#pragma once

#include "data/cached_change.h"
#include "data/conflict_check.h"
#include "data/row_store.h"
#include "data/sql_placeholders.h"
#include "data/statement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

class Transaction;

/// The changes made to a query's rows and not yet saved, one per changed row: its operation
/// (insert, update, delete), its values as fetched and as now, and what the last apply wrote. It
/// writes them back with the insert, update and delete statements given, in the order the rows
/// were first changed; when a write fails the transaction is rolled back and the cache kept
/// whole, so that the next apply writes every change exactly once.
///
/// It reads the query's result through the references it is made with: the result's columns,
/// the stored rows the changes' original values point into, and the result column of a field name.
class ChangeCache {
public:
    using Change = CachedChange;

    /// owner names the query in error messages; columnOf gives the result column bound to a field
    /// name, -1 when none is.
    ChangeCache(std::string owner, Transaction& transaction, const std::vector<ResultColumn>& columns,
                const RowStore& store, std::function<int(std::string_view)> columnOf);
    ChangeCache(const ChangeCache&) = delete;
    ChangeCache& operator=(const ChangeCache&) = delete;

    void setStatements(std::string insertSql, std::string updateSql, std::string deleteSql);
    /// Makes every apply check its updated and deleted rows against the table's current rows,
    /// found by the key field (see ConflictCheck). The key field also names the key a new row is
    /// given by the server.
    void setConflictCheck(std::string tableName, std::string keyField);

    /// Records a change; the cache owns it until cleared. base: see CachedChange::base.
    Change* add(Change::Kind kind, RecordValues values, StoredRow original,
                std::optional<RecordValues> base = std::nullopt);
    /// Drops every change.
    void clear();
    /// The changes the next apply writes.
    std::size_t pendingCount() const;

    /// The transaction rolled back, or a commit whose answer was lost was found not made: every
    /// applied change is pending again (a new row without the key it was given, a change made
    /// since with its latest values, a row deleted since as a deletion); true when there were any.
    bool forgetApplied();
    /// A commit whose answer was lost was found made: its changes are saved, and the rows
    /// changed or deleted since are pending changes of the rows as that commit wrote them.
    void confirmApplied();

    /// Writes the pending changes in the transaction, checked against the server's rows when a
    /// conflict check is set. An update or deletion that reaches no row stops it
    /// (SaveRefusedError). A connection found lost before anything was written, in a transaction
    /// that had only read, is made again and the apply runs once more.
    void apply();
    /// The values of the change whose statement failed in the last apply; nullptr when the last
    /// apply failed elsewhere or did not fail.
    const RecordValues* refusedValues() const { return m_refusedChange ? &*m_refusedChange : nullptr; }

private:
    /// Where each placeholder of a write statement takes its value: a result column, as the row
    /// is now or (OLD_ names) as it was before the change.
    struct MarkerSource {
        std::size_t column;
        bool original;
    };

    [[noreturn]] void fail(const std::string& message) const;
    std::vector<MarkerSource> markerSources(const PlaceholderStatement& statement);
    /// The values of a write statement's placeholders for a change, into values.
    void statementValues(const std::vector<MarkerSource>& sources, const Change& change, const RecordValues& current,
                         std::vector<BindValue>& values) const;
    std::size_t keyColumn();
    /// The statements to run for the pending changes, checked against the server when a check is set.
    std::vector<PlannedWrite> planWrites();
    /// Checks and writes the pending changes; rolls back and throws on a failure.
    void writeChanges();

    std::string m_owner;
    Transaction& m_transaction;
    const std::vector<ResultColumn>& m_columns;
    const RowStore& m_store;
    std::function<int(std::string_view)> m_columnOf;

    PlaceholderStatement m_insertStatement, m_updateStatement, m_deleteStatement;
    std::optional<ConflictCheck> m_check;
    std::vector<std::unique_ptr<Change>> m_changes; ///< in the order the rows were first changed
    std::optional<RecordValues> m_refusedChange;
};

} // namespace kalvet
