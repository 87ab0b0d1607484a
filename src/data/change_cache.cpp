#include "data/change_cache.h"

#include "data/connection.h"
#include "data/error.h"
#include "data/save_conflict.h"
#include "data/transaction.h"

#include <algorithm>

namespace kalvet {

namespace {

bool equalNoCase(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Exact comparison: bytes, not the column's collation; NULL differs from the empty text.
bool sameValue(const CellView& a, const CellView& b)
{
    return a.null == b.null && (a.null || a.text() == b.text());
}

// Keys per locking read: one statement for a usual save, well below the server's limit of
// placeholders for a very large one.
constexpr std::size_t kKeysPerLockingRead = 5000;

} // namespace

ChangeCache::ChangeCache(std::string owner, Transaction& transaction, const std::vector<ResultColumn>& columns,
                         const RowStore& store, std::function<int(std::string_view)> columnOf)
    : m_owner(std::move(owner)), m_transaction(transaction), m_columns(columns), m_store(store),
      m_columnOf(std::move(columnOf))
{}

void ChangeCache::fail(const std::string& message) const
{
    throw DbError(ErrorCategory::Dataset, m_owner + " : " + message);
}

void ChangeCache::setStatements(std::string insertSql, std::string updateSql, std::string deleteSql)
{
    m_insertStatement = parsePlaceholders(insertSql);
    m_updateStatement = parsePlaceholders(updateSql);
    m_deleteStatement = parsePlaceholders(deleteSql);
}

void ChangeCache::setConflictCheck(std::string tableName, std::string keyField)
{
    m_checkTable = std::move(tableName);
    m_checkKey = std::move(keyField);
}

ChangeCache::Change* ChangeCache::add(Change::Kind kind, RecordValues values, StoredRow original)
{
    auto change = std::make_unique<Change>();
    change->kind = kind;
    change->values = std::move(values);
    change->original = original;
    m_changes.push_back(std::move(change));
    return m_changes.back().get();
}

void ChangeCache::clear()
{
    m_changes.clear();
}

std::size_t ChangeCache::pendingCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_changes.begin(), m_changes.end(), [](const auto& c) { return !c->applied && !c->dropped; }));
}

std::vector<ChangeCache::MarkerSource> ChangeCache::markerSources(const PlaceholderStatement& statement)
{
    std::vector<MarkerSource> sources;
    sources.reserve(statement.markerNames.size());
    for (const std::string& name : statement.markerNames) {
        const bool old = name.size() > 4 && equalNoCase(std::string_view(name).substr(0, 4), "OLD_");
        const int column = m_columnOf(old ? std::string_view(name).substr(4) : std::string_view(name));
        if (column < 0)
            fail("Parameter \"" + name + "\" has no field of that name");
        sources.push_back({static_cast<std::size_t>(column), old});
    }
    return sources;
}

std::vector<BindValue> ChangeCache::statementValues(const std::vector<MarkerSource>& sources, const Change& change,
                                                    const RecordValues& current) const
{
    std::vector<BindValue> values;
    values.reserve(sources.size());
    for (const MarkerSource& source : sources) {
        if (source.original)
            values.push_back(
                BindValue::of(change.original ? m_store.cell(change.original, source.column) : CellView{}));
        else
            values.push_back(BindValue::of(cellOf(current, source.column)));
    }
    return values;
}

std::size_t ChangeCache::checkKeyColumn()
{
    const int column = m_columnOf(m_checkKey);
    if (column < 0)
        fail("Field not found : \"" + m_checkKey + "\"");
    return static_cast<std::size_t>(column);
}

StoredRow ChangeCache::ServerRows::find(std::string_view key) const
{
    const auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
}

ChangeCache::ServerRows ChangeCache::readServerRows(const std::vector<std::string>& keys, std::string_view lockClause)
{
    const std::size_t keyColumn = checkKeyColumn();
    ServerRows rows;
    rows.column.resize(m_columns.size());
    // Only the table's and the key's own names go into the text; the keys are bound.
    for (std::size_t first = 0; first < keys.size(); first += kKeysPerLockingRead) {
        const std::size_t n = std::min(kKeysPerLockingRead, keys.size() - first);
        std::string sql = "select * from `" + m_checkTable + "` where `" + m_checkKey + "` in (";
        std::vector<BindValue> values;
        values.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            sql += i == 0 ? "?" : ",?";
            values.push_back(BindValue::of(
                CellView{keys[first + i].data(), static_cast<std::uint32_t>(keys[first + i].size()), false}));
        }
        sql += ") ";
        sql += lockClause;
        rows.results.push_back(runSelect(m_transaction.connection(), sql, values));
        const SelectResult& result = rows.results.back();
        if (rows.results.size() == 1) {
            for (std::size_t c = 0; c < m_columns.size(); ++c) {
                const auto found
                    = std::find_if(result.columns.begin(), result.columns.end(),
                                   [&](const ResultColumn& rc) { return equalNoCase(rc.name, m_columns[c].name); });
                if (found == result.columns.end())
                    fail("Field not found : \"" + m_columns[c].name + "\"");
                rows.column[c] = static_cast<std::size_t>(found - result.columns.begin());
            }
        }
        for (std::size_t r = 0; r < result.rows.size(); ++r) {
            const StoredRow row = result.rows.row(r);
            rows.byKey.emplace(result.rows.cell(row, rows.column[keyColumn]).text(), row);
        }
    }
    return rows;
}

std::vector<ChangeCache::Write> ChangeCache::planWrites()
{
    std::vector<Write> writes;
    std::vector<Change*> checked;
    for (const auto& change : m_changes) {
        if (change->applied || change->dropped)
            continue;
        writes.push_back({change.get(), change->kind, std::nullopt});
        // A row inserted and applied earlier has no fetched row and no key here to check by.
        if (!m_checkTable.empty() && change->kind != Change::Kind::Insert && change->original)
            checked.push_back(change.get());
    }
    if (checked.empty())
        return writes;

    const std::size_t keyColumn = checkKeyColumn();
    std::vector<std::string> keys;
    keys.reserve(checked.size());
    for (const Change* change : checked)
        keys.emplace_back(m_store.cell(change->original, keyColumn).text());
    // Locked until the transaction ends: nobody changes them between the check and the write.
    const ServerRows rows = readServerRows(keys, "for update");
    const auto serverCell = [&](StoredRow row, std::size_t c) { return rows.cell(row, c); };
    const auto serverValues = [&](StoredRow row) {
        RecordValues values(m_columns.size());
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const CellView cell = serverCell(row, c);
            if (!cell.null)
                values[c] = std::string(cell.text());
        }
        return values;
    };

    std::vector<RowConflict> conflicts;
    std::vector<std::pair<Change*, StoredRow>> seen; // the rows the conflicts show
    for (Write& write : writes) {
        Change& change = *write.change;
        if (change.kind == Change::Kind::Insert || !change.original)
            continue;
        const StoredRow server = rows.find(m_store.cell(change.original, keyColumn).text());
        // What the server's row is compared with: the row as read, or as a refused apply showed it.
        const bool seenRow = change.seen == Change::Seen::Row;
        const auto reference
            = [&](std::size_t c) { return seenRow ? cellOf(change.seenValues, c) : m_store.cell(change.original, c); };
        const auto changedHere
            = [&](std::size_t c) { return !sameValue(cellOf(change.values, c), m_store.cell(change.original, c)); };

        if (change.kind == Change::Kind::Delete) {
            if (!server)
                continue; // gone on both sides: no conflict, and the delete changes nothing

            RowConflict conflict{RowConflict::Kind::DeleteOfChangedRow, {}, change.values, {}};
            for (std::size_t c = 0; c < m_columns.size(); ++c)
                if (!sameValue(serverCell(server, c), reference(c)))
                    conflict.columns.push_back(c);
            if (!conflict.columns.empty()) {
                conflict.registerValues = serverValues(server);
                conflicts.push_back(std::move(conflict));
                seen.emplace_back(&change, server);
            }
            continue;
        }

        // An update.
        if (!server) {
            if (change.seen == Change::Seen::Deleted) {
                // Shown as deleted and saved again: the operator's row is put back, as a new row.
                write.kind = Change::Kind::Insert;
                continue;
            }
            RowConflict conflict{RowConflict::Kind::UpdateOfDeletedRow, {}, change.values, {}};
            for (std::size_t c = 0; c < m_columns.size(); ++c)
                if (changedHere(c))
                    conflict.columns.push_back(c);
            conflicts.push_back(std::move(conflict));
            seen.emplace_back(&change, nullptr);
            continue;
        }
        RowConflict conflict{RowConflict::Kind::ChangedOnBothSides, {}, change.values, {}};
        bool merge = false;
        for (std::size_t c = 0; c < m_columns.size(); ++c) {
            const CellView there = serverCell(server, c);
            if (sameValue(there, reference(c)))
                continue;
            if (!changedHere(c))
                merge = true;
            else if (!sameValue(there, cellOf(change.values, c)))
                conflict.columns.push_back(c);
        }
        if (!conflict.columns.empty()) {
            conflict.registerValues = serverValues(server);
            conflicts.push_back(std::move(conflict));
            seen.emplace_back(&change, server);
        } else if (merge || seenRow) {
            // The changes made here over the server's current row: nothing of either is lost.
            RecordValues merged = serverValues(server);
            for (std::size_t c = 0; c < m_columns.size(); ++c)
                if (changedHere(c))
                    merged[c] = change.values[c];
            write.merged = std::move(merged);
        }
    }

    if (!conflicts.empty()) {
        for (auto& [change, server] : seen) {
            change->seen = server ? Change::Seen::Row : Change::Seen::Deleted;
            change->seenValues = server ? serverValues(server) : RecordValues{};
        }
        std::vector<ResultColumn> columns = m_columns;
        throw SaveConflictError("Another session changed or deleted rows this save would write.", std::move(columns),
                                std::move(conflicts));
    }
    return writes;
}

void ChangeCache::apply()
{
    if (pendingCount() == 0)
        return;

    const bool wasConnected = m_transaction.connection().connected();
    const bool onlyReadSoFar = !m_transaction.hasUncommittedWrites();
    bool wrote = false;
    try {
        writeChanges(wrote);
    } catch (const DbError& error) {
        // The connection was found lost before this apply wrote anything (a server restarted
        // while the grid was open): the server ended a transaction that had only read, so
        // connecting again and writing now loses and doubles nothing.
        if (error.category() != ErrorCategory::Connection || wrote || !wasConnected || !onlyReadSoFar
            || m_transaction.connection().connected())
            throw;
        writeChanges(wrote);
    }
}

void ChangeCache::writeChanges(bool& wrote)
{
    m_transaction.ensureActive();
    Connection& connection = m_transaction.connection();
    // One prepared statement per kind of change, its placeholders resolved to columns once.
    struct Writer {
        const PlaceholderStatement* text;
        std::unique_ptr<PreparedStatement> statement;
        std::vector<MarkerSource> sources;
    };
    Writer writers[3] = {{&m_insertStatement, {}, {}}, {&m_updateStatement, {}, {}}, {&m_deleteStatement, {}, {}}};
    m_refusedChange.reset();
    try {
        for (Write& write : planWrites()) {
            Writer& writer = writers[static_cast<std::size_t>(write.kind)];
            if (writer.text->sql.empty())
                fail("No statement is set to write this kind of change");
            if (!writer.statement) {
                writer.sources = markerSources(*writer.text);
                writer.statement = std::make_unique<PreparedStatement>(connection, writer.text->sql);
            }
            Change& change = *write.change;
            const RecordValues& values = write.merged ? *write.merged : change.values;
            wrote = true;
            try {
                writer.statement->execute(statementValues(writer.sources, change, values));
            } catch (...) {
                // The values the server refused, for telling the operator whose row it was.
                m_refusedChange = values;
                throw;
            }
            m_transaction.noteWrite();
            change.applied = true;
            // What was written, for finding out after a lost commit whether it was committed.
            change.written = write.kind;
            change.writtenMerge = std::move(write.merged);
            change.insertedKey = write.kind == Change::Kind::Insert ? writer.statement->insertId() : 0;
        }
    } catch (...) {
        // Undo what ran, so that the next apply writes every change exactly once.
        for (Writer& writer : writers)
            writer.statement.reset();
        m_transaction.rollback();
        throw;
    }
}

bool ChangeCache::forgetApplied()
{
    bool any = false;
    for (const auto& change : m_changes) {
        any = any || change->applied;
        change->applied = false;
    }
    return any;
}

AppliedOutcome ChangeCache::appliedOutcome()
{
    std::vector<const Change*> applied;
    for (const auto& change : m_changes)
        if (change->applied && !change->dropped)
            applied.push_back(change.get());
    if (applied.empty())
        return AppliedOutcome::NothingApplied;
    if (m_checkTable.empty())
        fail("Cannot find out whether the changes were committed: no key to look them up by");

    const std::size_t keyColumn = checkKeyColumn();
    const auto keyOf = [&](const Change& change) {
        return change.written == Change::Kind::Insert ? std::to_string(change.insertedKey)
                                                      : std::string(m_store.cell(change.original, keyColumn).text());
    };
    std::vector<std::string> keys;
    for (const Change* change : applied)
        if (change->written == Change::Kind::Insert || change->original)
            keys.push_back(keyOf(*change));
    // A shared lock waits for a transaction still holding these rows: the answer is final.
    const ServerRows rows = readServerRows(keys, "lock in share mode");

    bool inserted = false, insertFound = false, othersAsWritten = true;
    for (const Change* change : applied) {
        if (change->written != Change::Kind::Insert && !change->original)
            continue;
        const StoredRow row = rows.find(keyOf(*change));
        switch (change->written) {
        case Change::Kind::Insert:
            // Keys the server gave are never given again: they exist only if the commit was made.
            inserted = true;
            insertFound = insertFound || row;
            break;
        case Change::Kind::Delete: othersAsWritten = othersAsWritten && !row; break;
        case Change::Kind::Update: {
            const RecordValues& written = change->writtenMerge ? *change->writtenMerge : change->values;
            for (std::size_t c = 0; row && c < m_columns.size() && othersAsWritten; ++c)
                othersAsWritten = sameValue(rows.cell(row, c), cellOf(written, c));
            othersAsWritten = othersAsWritten && row;
            break;
        }
        }
    }
    // Without new rows, rows that hold what was written are as good as committed either way: a
    // save judged not committed checks them against the server again and loses nothing.
    if (inserted)
        return insertFound ? AppliedOutcome::Committed : AppliedOutcome::NotCommitted;
    return othersAsWritten ? AppliedOutcome::Committed : AppliedOutcome::NotCommitted;
}

} // namespace kalvet
