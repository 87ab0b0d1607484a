#include "data/conflict_check.h"

#include "base/text.h"
#include "data/error.h"
#include "data/save_conflict.h"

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
    // Only the table's and the key's own names go into the text; the keys are bound.
    for (std::size_t first = 0; first < keys.size(); first += kKeysPerLockingRead) {
        const std::size_t n = std::min(kKeysPerLockingRead, keys.size() - first);
        // One statement run once: the keys are quoted and escaped by the client library rather
        // than prepared on the server, which would cost a round trip and the binary protocol.
        std::string sql = "select * from `" + m_table + "` where `" + m_keyField + "` in (";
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
                    throw DbError(ErrorCategory::Dataset, "Field not found : \"" + columns[c].name + "\"");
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

std::vector<PlannedWrite> ConflictCheck::plan(Connection& connection, const std::vector<CachedChange*>& pending,
                                              const std::vector<ResultColumn>& columns, const RowStore& store,
                                              std::size_t keyColumn) const
{
    using Kind = CachedChange::Kind;
    std::vector<PlannedWrite> writes;
    std::vector<std::string> keys;
    for (CachedChange* change : pending) {
        writes.push_back({change, change->kind, std::nullopt});
        if (change->kind != Kind::Insert && hasReference(*change))
            keys.emplace_back(referenceCell(store, *change, keyColumn).text());
    }
    if (keys.empty())
        return writes;

    // Locked until the transaction ends: nobody changes them between the check and the write.
    const ServerRows rows = readLocked(connection, keys, columns, keyColumn);

    std::vector<RowConflict> conflicts;
    std::vector<std::pair<CachedChange*, StoredRow>> seen; // the rows the conflicts show
    for (PlannedWrite& write : writes) {
        CachedChange& change = *write.change;
        if (change.kind == Kind::Insert || !hasReference(change))
            continue;
        const StoredRow server = rows.find(referenceCell(store, change, keyColumn).text());
        // What the server's row is compared with: the row as read, or as a refused apply showed it.
        const bool seenRow = change.seen == CachedChange::Seen::Row;
        // The usual case, a row nobody else changed, in one comparison of the rows' packed forms.
        if (server && !seenRow && !change.base && change.original && rows.sameLayout
            && store.sameRow(change.original, rows.store(), server))
            continue;
        const auto reference
            = [&](std::size_t c) { return seenRow ? cellOf(change.seenValues, c) : referenceCell(store, change, c); };
        const auto changedHere
            = [&](std::size_t c) { return !sameValue(cellOf(change.values, c), referenceCell(store, change, c)); };

        if (change.kind == Kind::Delete) {
            if (!server) {
                write.skip = true; // gone on both sides: no conflict, and nothing to delete
                continue;
            }
            RowConflict conflict{RowConflict::Kind::DeleteOfChangedRow, {}, change.values, {}};
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (!sameValue(rows.cell(server, c), reference(c)))
                    conflict.columns.push_back(c);
            if (!conflict.columns.empty()) {
                conflict.registerValues = rows.values(server);
                conflicts.push_back(std::move(conflict));
                seen.emplace_back(&change, server);
            }
            continue;
        }

        // An update.
        if (!server) {
            if (change.seen == CachedChange::Seen::Deleted) {
                // Shown as deleted and saved again: the operator's row is put back, as a new row.
                write.kind = Kind::Insert;
                continue;
            }
            RowConflict conflict{RowConflict::Kind::UpdateOfDeletedRow, {}, change.values, {}};
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (changedHere(c))
                    conflict.columns.push_back(c);
            conflicts.push_back(std::move(conflict));
            seen.emplace_back(&change, nullptr);
            continue;
        }
        RowConflict conflict{RowConflict::Kind::ChangedOnBothSides, {}, change.values, {}};
        bool merge = false;
        for (std::size_t c = 0; c < columns.size(); ++c) {
            const CellView there = rows.cell(server, c);
            if (sameValue(there, reference(c)))
                continue;
            if (!changedHere(c))
                merge = true;
            else if (!sameValue(there, cellOf(change.values, c)))
                conflict.columns.push_back(c);
        }
        if (!conflict.columns.empty()) {
            conflict.registerValues = rows.values(server);
            conflicts.push_back(std::move(conflict));
            seen.emplace_back(&change, server);
        } else if (merge || seenRow) {
            // The changes made here over the server's current row: nothing of either is lost.
            RecordValues merged = rows.values(server);
            for (std::size_t c = 0; c < columns.size(); ++c)
                if (changedHere(c))
                    merged[c] = change.values[c];
            write.merged = std::move(merged);
        }
    }

    if (!conflicts.empty()) {
        for (auto& [change, server] : seen) {
            change->seen = server ? CachedChange::Seen::Row : CachedChange::Seen::Deleted;
            change->seenValues = server ? rows.values(server) : RecordValues{};
        }
        throw SaveConflictError("Another session changed or deleted rows this save would write.", columns,
                                std::move(conflicts));
    }
    return writes;
}

} // namespace kalvet
