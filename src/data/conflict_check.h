#pragma once

#include "data/cached_change.h"
#include "data/statement.h"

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

/// Compares the rows a save is about to update or delete with the server's current rows, under a
/// row lock held until the transaction ends, so that no other operator's work is undone or
/// revived unseen: a row changed there only in columns not changed here is written merged (the
/// changes here over the current row); the same column changed on both sides to different values,
/// an update of a row deleted there or a deletion of a row changed there refuses the save with
/// SaveConflictError. The rows shown by that error count as seen: the next save writes over them
/// unless they changed again. A row deleted on both sides is no conflict.
class ConflictCheck {
public:
    ConflictCheck(std::string tableName, std::string keyField)
        : m_table(std::move(tableName)), m_keyField(std::move(keyField))
    {}

    const std::string& table() const { return m_table; }
    const std::string& keyField() const { return m_keyField; }

    /// The writes for the pending changes, in their order; throws SaveConflictError (nothing
    /// written) on a conflict. keyColumn is the result column of the key field.
    std::vector<PlannedWrite> plan(Connection& connection, const std::vector<CachedChange*>& pending,
                                   const std::vector<ResultColumn>& columns, const RowStore& store,
                                   std::size_t keyColumn) const;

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

    std::string m_table, m_keyField;
};

} // namespace kalvet
