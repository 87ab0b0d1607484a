#pragma once

#include "data/row_store.h"
#include "data/sql_placeholders.h"
#include "data/statement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalvet {

class Transaction;

/// After a commit whose answer was lost, read on a new connection inside a transaction: whether
/// the changes applied in it are in the table.
enum class AppliedOutcome { NothingApplied, Committed, NotCommitted };

/// The changes made to a query's rows and not yet committed, one per changed row: its operation
/// (insert, update, delete), its values as fetched and as now, and what the last apply wrote. It
/// writes them back with the insert, update and delete statements given, in the order the rows
/// were first changed; when a write fails the transaction is rolled back and the cache kept
/// whole, so that the next apply writes every change exactly once.
///
/// It reads the query's result through the references it is made with: the result's columns,
/// the stored rows the changes' original values point into, and the result column of a field name.
class ChangeCache {
public:
    struct Change {
        enum class Kind { Insert, Update, Delete } kind;
        RecordValues values;          ///< current values (for a deletion: as deleted)
        StoredRow original = nullptr; ///< the row as fetched, for OLD_ placeholders
        bool applied = false;
        bool dropped = false; ///< inserted and deleted again before applying
        /// The server's row as a refused apply showed it (Row), or that it was gone (Deleted).
        enum class Seen { Nothing, Row, Deleted } seen = Seen::Nothing;
        RecordValues seenValues;
        /// How the last apply wrote it: the statement, the merged values when not its own, the
        /// key the server gave an inserted row.
        Kind written = Kind::Update;
        std::optional<RecordValues> writtenMerge;
        unsigned long long insertedKey = 0;
    };

    /// owner names the query in error messages; columnOf gives the result column bound to a field
    /// name, -1 when none is.
    ChangeCache(std::string owner, Transaction& transaction, const std::vector<ResultColumn>& columns,
                const RowStore& store, std::function<int(std::string_view)> columnOf);
    ChangeCache(const ChangeCache&) = delete;
    ChangeCache& operator=(const ChangeCache&) = delete;

    void setStatements(std::string insertSql, std::string updateSql, std::string deleteSql);
    /// Makes every apply check its updated and deleted rows against the table's current rows,
    /// found by the key field (see apply).
    void setConflictCheck(std::string tableName, std::string keyField);

    /// Records a change; the cache owns it until cleared.
    Change* add(Change::Kind kind, RecordValues values, StoredRow original);
    /// Drops every change.
    void clear();
    /// The changes neither applied nor dropped.
    std::size_t pendingCount() const;
    /// Marks the applied changes as not applied again (their transaction rolled back); true when
    /// there were any.
    bool forgetApplied();

    /// Writes the pending changes in the transaction. With a conflict check set, the rows to
    /// update or delete are first read again in one locking read and compared exactly with the
    /// values read before: a row changed there only in columns not changed here is written merged
    /// (the changes here over the current row); the same column changed on both sides to different
    /// values, an update of a row deleted there or a deletion of a row changed there rolls back and
    /// throws SaveConflictError, keeping every change. The rows shown by that error count as seen:
    /// the next apply writes over them unless they changed again. A row deleted on both sides is
    /// no conflict. A connection found lost before anything was written, in a transaction that had
    /// only read, is made again and the apply runs once more.
    void apply();
    /// The values of the change whose statement failed in the last apply; nullptr when the last
    /// apply failed elsewhere or did not fail.
    const RecordValues* refusedValues() const { return m_refusedChange ? &*m_refusedChange : nullptr; }

    /// Whether the applied changes are in the table (inserted keys present; otherwise updated rows
    /// holding what was written and deleted rows gone), read in the current transaction.
    AppliedOutcome appliedOutcome();

private:
    /// One statement an apply runs: the change, the statement kind, and the values when they
    /// differ from the change's own (a merge with the server's row).
    struct Write {
        Change* change;
        Change::Kind kind;
        std::optional<RecordValues> merged;
    };
    /// Where each placeholder of a write statement takes its value: a result column, as the row
    /// is now or (OLD_ names) as it was fetched.
    struct MarkerSource {
        std::size_t column;
        bool original;
    };
    /// The server's current rows of the checked table, by key text.
    struct ServerRows {
        std::vector<SelectResult> results;
        std::unordered_map<std::string_view, StoredRow> byKey;
        std::vector<std::size_t> column; ///< the result column of each of the query's columns
        CellView cell(StoredRow row, std::size_t c) const { return results.front().rows.cell(row, column[c]); }
        StoredRow find(std::string_view key) const;
    };

    [[noreturn]] void fail(const std::string& message) const;
    std::vector<MarkerSource> markerSources(const PlaceholderStatement& statement);
    std::vector<BindValue> statementValues(const std::vector<MarkerSource>& sources, const Change& change,
                                           const RecordValues& values) const;
    /// The statements to run for the pending changes, after checking the rows to update or
    /// delete against the server; throws SaveConflictError (nothing written) on a conflict.
    std::vector<Write> planWrites();
    /// Reads the rows of the given keys in one statement per few thousand keys, with the lock
    /// clause after the condition.
    ServerRows readServerRows(const std::vector<std::string>& keys, std::string_view lockClause);
    std::size_t checkKeyColumn();
    /// Checks and writes the pending changes; rolls back and throws on a failure. wrote tells
    /// whether a write statement was sent.
    void writeChanges(bool& wrote);

    std::string m_owner;
    Transaction& m_transaction;
    const std::vector<ResultColumn>& m_columns;
    const RowStore& m_store;
    std::function<int(std::string_view)> m_columnOf;

    PlaceholderStatement m_insertStatement, m_updateStatement, m_deleteStatement;
    std::string m_checkTable, m_checkKey;
    std::vector<std::unique_ptr<Change>> m_changes; ///< in the order the rows were first changed
    std::optional<RecordValues> m_refusedChange;
};

} // namespace kalvet
