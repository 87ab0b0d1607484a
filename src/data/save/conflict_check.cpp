#include "data/save/conflict_check.h"

#include "base/text.h"
#include "data/session/error.h"
#include "data/session/sql_text.h"

#include <algorithm>

namespace kalvet {

namespace {

// Exact comparison: bytes, not the column's collation; NULL differs from the empty text.
bool sameValue(const CellView& a, const CellView& b)
{
    return a.null == b.null && (a.null || a.text() == b.text());
}

// Keys per locking read: one statement for a usual save, well below the server's limit of
// placeholders for a very large one.
constexpr std::size_t kKeysPerLockingRead = 5000;

} // namespace

RecordValues ConflictCheck::ServerRows::values(StoredRow row) const
{
    RecordValues out(column.size());
    for (std::size_t c = 0; c < column.size(); ++c) {
        const CellView v = cell(row, c);
        if (!v.null)
            out[c] = std::string(v.text());
    }
    return out;
}

StoredRow ConflictCheck::ServerRows::find(std::string_view key) const
{
    const auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
}

ConflictCheck::ServerRows ConflictCheck::readLocked(Connection& connection, const std::vector<std::string>& keys,
                                                    const std::vector<ResultColumn>& columns,
                                                    std::size_t keyColumn) const
{
    ServerRows rows;
    rows.column.resize(columns.size());
    for (std::size_t first = 0; first < keys.size(); first += kKeysPerLockingRead) {
        const std::size_t n = std::min(kKeysPerLockingRead, keys.size() - first);
        // One statement run once: the keys are quoted and escaped by the client library rather
        // than prepared on the server, which would cost a round trip and the binary protocol.
        std::string sql = "select * from " + quotedName(m_table) + " where " + quotedName(m_keyField) + " in (";
        for (std::size_t i = 0; i < n; ++i) {
            if (i > 0)
                sql += ',';
            appendQuoted(sql, connection, keys[first + i]);
        }
        sql += ") for update";
        rows.results.push_back(runSelect(connection, sql, {}));
        const SelectResult& result = rows.results.back();
        if (rows.results.size() == 1) {
            for (std::size_t c = 0; c < columns.size(); ++c) {
                const auto found
                    = std::find_if(result.columns.begin(), result.columns.end(),
                                   [&](const ResultColumn& rc) { return equalAsciiNoCase(rc.name, columns[c].name); });
                if (found == result.columns.end())
                    throw fieldNotFound({}, columns[c].name);
                rows.column[c] = static_cast<std::size_t>(found - result.columns.begin());
            }
            rows.sameLayout = result.columns.size() == columns.size();
            for (std::size_t c = 0; c < columns.size(); ++c)
                rows.sameLayout = rows.sameLayout && rows.column[c] == c;
        }
        for (std::size_t r = 0; r < result.rows.size(); ++r) {
            const StoredRow row = result.rows.row(r);
            rows.byKey.emplace(result.rows.cell(row, rows.column[keyColumn]).text(), row);
        }
    }
    return rows;
}

CellView ConflictCheck::Comparison::reference(std::size_t c) const
{
    return change.seen() == CachedChange::Seen::Row ? cellOf(change.seenValues(), c) : change.referenceCell(c);
}

bool ConflictCheck::Comparison::changedHere(std::size_t c) const
{
    return !sameValue(cellOf(change.values(), c), change.referenceCell(c));
}

bool ConflictCheck::Comparison::changedThere(std::size_t c) const
{
    return !sameValue(rows.cell(server, c), reference(c));
}

std::optional<RowConflict> ConflictCheck::planDeletion(const Comparison& row, PlannedWrite& write)
{
    if (!row.server) {
        write.skip = true; // gone on both sides: no conflict, and nothing to delete
        return std::nullopt;
    }
    RowConflict conflict{RowConflict::Kind::DeleteOfChangedRow, {}, row.change.values(), {}};
    for (std::size_t c = 0; c < row.columnCount; ++c)
        if (row.changedThere(c))
            conflict.columns.push_back(c);
    if (conflict.columns.empty())
        return std::nullopt;
    conflict.registerValues = row.rows.values(row.server);
    return conflict;
}

std::optional<RowConflict> ConflictCheck::planUpdate(const Comparison& row, PlannedWrite& write)
{
    if (!row.server) {
        if (row.change.seen() == CachedChange::Seen::Deleted) {
            // Shown as deleted and saved again: the operator's row is put back, as a new row.
            write.kind = CachedChange::Kind::Insert;
            return std::nullopt;
        }
        RowConflict conflict{RowConflict::Kind::UpdateOfDeletedRow, {}, row.change.values(), {}};
        for (std::size_t c = 0; c < row.columnCount; ++c)
            if (row.changedHere(c))
                conflict.columns.push_back(c);
        return conflict;
    }
    RowConflict conflict{RowConflict::Kind::ChangedOnBothSides, {}, row.change.values(), {}};
    bool merge = false;
    for (std::size_t c = 0; c < row.columnCount; ++c) {
        if (!row.changedThere(c))
            continue;
        if (!row.changedHere(c))
            merge = true;
        else if (!sameValue(row.rows.cell(row.server, c), cellOf(row.change.values(), c)))
            conflict.columns.push_back(c);
    }
    if (!conflict.columns.empty()) {
        conflict.registerValues = row.rows.values(row.server);
        return conflict;
    }
    if (merge || row.change.seen() == CachedChange::Seen::Row) {
        // The changes made here over the server's current row: nothing of either is lost.
        RecordValues merged = row.rows.values(row.server);
        for (std::size_t c = 0; c < row.columnCount; ++c)
            if (row.changedHere(c))
                merged[c] = row.change.values()[c];
        write.merged = std::move(merged);
    }
    return std::nullopt;
}

SavePlan ConflictCheck::plan(Connection& connection, const std::vector<CachedChange*>& pending,
                             const std::vector<ResultColumn>& columns, const RowStore& store,
                             std::size_t keyColumn) const
{
    using Kind = CachedChange::Kind;
    SavePlan plan;
    std::vector<std::string> keys;
    for (CachedChange* change : pending) {
        plan.writes.push_back({change, change->kind(), std::nullopt});
        if (change->kind() != Kind::Insert && change->hasReference())
            keys.emplace_back(change->referenceCell(keyColumn).text());
    }
    if (keys.empty())
        return plan;

    // Locked until the transaction ends: nobody changes them between the check and the write.
    const ServerRows rows = readLocked(connection, keys, columns, keyColumn);

    std::vector<std::pair<CachedChange*, StoredRow>> shown; // the rows the conflicts show
    for (PlannedWrite& write : plan.writes) {
        CachedChange& change = *write.change;
        if (change.kind() == Kind::Insert || !change.hasReference())
            continue;
        const StoredRow server = rows.find(change.referenceCell(keyColumn).text());
        // The usual case, a row nobody else changed, in one comparison of the rows' packed forms.
        if (server && change.seen() != CachedChange::Seen::Row && !change.base() && change.original() && rows.sameLayout
            && store.sameRow(change.original(), rows.store(), server))
            continue;
        const Comparison row{change, rows, server, columns.size()};
        std::optional<RowConflict> conflict
            = change.kind() == Kind::Delete ? planDeletion(row, write) : planUpdate(row, write);
        if (conflict) {
            plan.conflicts.push_back(std::move(*conflict));
            shown.emplace_back(&change, server);
        }
    }

    // Shown to the operator: the next save writes over these rows unless they change again.
    for (auto& [change, server] : shown)
        plan.seen.push_back({change, server ? std::optional<RecordValues>(rows.values(server)) : std::nullopt});
    return plan;
}

} // namespace kalvet
