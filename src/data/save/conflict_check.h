#pragma once

#include "data/dataset/cached_change.h"
#include "data/save/save_conflict.h"
#include "data/session/statement.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalvet {

class Connection;

/// One statement an apply runs for a pending change: its kind, and the values when they are not
/// the change's own (a merge with the server's row). Skipped: nothing to run, the row being gone
/// already on the server as this change would leave it.
struct PlannedWrite {
    CachedChange* change;
    CachedChange::Kind kind;
    std::optional<RecordValues> merged;
    bool skip = false;
};

/// What a save is to write, and what stands in its way: the rows other sessions changed or deleted
/// in conflict with this one's changes. With any conflict nothing is written.
struct SavePlan {
    std::vector<PlannedWrite> writes;
    std::vector<RowConflict> conflicts;
    /// The server's rows the conflicts show the operator (nothing: gone there), by change: the
    /// next save writes over them unless they change again.
    struct Shown {
        CachedChange* change;
        std::optional<RecordValues> serverRow;
    };
    std::vector<Shown> seen;
};

/// Compares the rows a save is about to update or delete with the server's current rows, under a
/// row lock held until the transaction ends, so that no other operator's work is undone or
/// revived unseen: a row changed there only in columns not changed here is written merged (the
/// changes here over the current row); the same column changed on both sides to different values,
/// an update of a row deleted there or a deletion of a row changed there is a conflict. The rows a
/// conflict shows count as seen: the next save writes over them unless they changed again. A row
/// deleted on both sides is no conflict.
class ConflictCheck {
public:
    ConflictCheck(std::string tableName, std::string keyField)
        : m_table(std::move(tableName)), m_keyField(std::move(keyField))
    {}

    const std::string& table() const { return m_table; }
    const std::string& keyField() const { return m_keyField; }

    /// The writes for the pending changes, in their order, and the conflicts; keyColumn is the
    /// result column of the key field.
    SavePlan plan(Connection& connection, const std::vector<CachedChange*>& pending,
                  const std::vector<ResultColumn>& columns, const RowStore& store, std::size_t keyColumn) const;

private:
    /// The server's current rows of the table, by key text.
    struct ServerRows {
        std::vector<SelectResult> results;
        std::unordered_map<std::string_view, StoredRow> byKey;
        std::vector<std::size_t> column; ///< the result column of each of the query's columns
        bool sameLayout = false;         ///< the query's columns, in the query's order
        const RowStore& store() const { return results.front().rows; }
        CellView cell(StoredRow row, std::size_t c) const { return results.front().rows.cell(row, column[c]); }
        RecordValues values(StoredRow row) const;
        StoredRow find(std::string_view key) const;
    };

    /// Reads the rows of the given keys under a write lock, in one statement per few thousand keys.
    ServerRows readLocked(Connection& connection, const std::vector<std::string>& keys,
                          const std::vector<ResultColumn>& columns, std::size_t keyColumn) const;

    /// A change compared with the server's row, which it reaches by its key.
    struct Comparison {
        const CachedChange& change;
        const ServerRows& rows;
        StoredRow server; ///< nullptr: the row is gone on the server
        std::size_t columnCount;
        /// The value the server's row is compared with: the row as read, or as a refused save
        /// showed it.
        CellView reference(std::size_t c) const;
        bool changedHere(std::size_t c) const;
        bool changedThere(std::size_t c) const;
    };
    /// A deletion: skipped when the row is gone already; a conflict when it changed there.
    static std::optional<RowConflict> planDeletion(const Comparison& row, PlannedWrite& write);
    /// An update: put back as a new row when the operator saw it deleted; merged with the changes
    /// made there in other columns; a conflict when deleted there or changed in the same column.
    static std::optional<RowConflict> planUpdate(const Comparison& row, PlannedWrite& write);

    std::string m_table, m_keyField;
};

} // namespace kalvet
