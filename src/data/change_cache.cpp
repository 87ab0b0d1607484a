#include "data/change_cache.h"

#include "base/text.h"
#include "data/change_history.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/save_messages.h"
#include "data/transaction.h"

#include <algorithm>

namespace kalvet {

namespace {

// No key column: the cache has no conflict check, so it knows no key.
constexpr std::size_t kNoColumn = static_cast<std::size_t>(-1);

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
    m_check.emplace(std::move(tableName), std::move(keyField));
}

ChangeCache::Change* ChangeCache::add(Change::Kind kind, RecordValues values, StoredRow original,
                                      std::optional<RecordValues> base)
{
    auto change = std::make_unique<Change>();
    change->kind = kind;
    change->values = std::move(values);
    change->original = original;
    change->base = std::move(base);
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
        std::count_if(m_changes.begin(), m_changes.end(), [](const auto& c) { return c->pending(); }));
}

std::vector<ChangeCache::MarkerSource> ChangeCache::markerSources(const PlaceholderStatement& statement)
{
    std::vector<MarkerSource> sources;
    sources.reserve(statement.markerNames.size());
    for (const std::string& name : statement.markerNames) {
        const bool old = name.size() > 4 && equalAsciiNoCase(std::string_view(name).substr(0, 4), "OLD_");
        const int column = m_columnOf(old ? std::string_view(name).substr(4) : std::string_view(name));
        if (column < 0)
            fail("Parameter \"" + name + "\" has no field of that name");
        sources.push_back({static_cast<std::size_t>(column), old});
    }
    return sources;
}

void ChangeCache::statementValues(const std::vector<MarkerSource>& sources, const Change& change,
                                  const RecordValues& current, std::vector<BindValue>& values) const
{
    values.clear();
    for (const MarkerSource& source : sources) {
        if (source.original)
            values.push_back(BindValue::of(referenceCell(m_store, change, source.column)));
        else
            values.push_back(BindValue::of(cellOf(current, source.column)));
    }
}

std::size_t ChangeCache::keyColumn()
{
    const int column = m_columnOf(m_check->keyField());
    if (column < 0)
        fail("Field not found : \"" + m_check->keyField() + "\"");
    return static_cast<std::size_t>(column);
}

std::vector<PlannedWrite> ChangeCache::planWrites()
{
    std::vector<Change*> pending;
    for (const auto& change : m_changes)
        if (change->pending())
            pending.push_back(change.get());
    if (m_check)
        return m_check->plan(m_transaction.connection(), pending, m_columns, m_store, keyColumn());
    std::vector<PlannedWrite> writes;
    for (Change* change : pending)
        writes.push_back({change, change->kind, std::nullopt});
    return writes;
}

void ChangeCache::apply()
{
    if (pendingCount() == 0)
        return;
    m_transaction.runReconnectingOnce([this] { writeChanges(); });
}

void ChangeCache::writeChanges()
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
    std::vector<BindValue> bound; // one statement's values, its storage kept from row to row
    const std::size_t key = m_check ? keyColumn() : kNoColumn;
    try {
        for (PlannedWrite& write : planWrites()) {
            Change& change = *write.change;
            if (!write.skip) {
                Writer& writer = writers[static_cast<std::size_t>(write.kind)];
                if (writer.text->sql.empty())
                    fail("No statement is set to write this kind of change");
                if (!writer.statement) {
                    writer.sources = markerSources(*writer.text);
                    writer.statement = std::make_unique<PreparedStatement>(connection, writer.text->sql);
                }
                const RecordValues& values = write.merged ? *write.merged : change.values;
                m_transaction.noteWrite();
                // A restored person: the history hears from which key, for this insert only.
                const bool restored = write.kind == Change::Kind::Insert && change.restoredFrom;
                if (restored)
                    change_history::markRestoredFrom(connection, change.restoredFrom);
                unsigned long long rows = 0;
                try {
                    statementValues(writer.sources, change, values, bound);
                    rows = writer.statement->execute(bound);
                } catch (...) {
                    // The values the server refused, for telling the operator whose row it was.
                    m_refusedChange = values;
                    if (restored && connection.connected()) {
                        try {
                            change_history::markRestoredFrom(connection, std::nullopt);
                        } catch (const DbError&) {}
                    }
                    throw;
                }
                if (restored)
                    change_history::markRestoredFrom(connection, std::nullopt);
                // A change or deletion is by the row's key: reaching no row means it was not made.
                if (write.kind != Change::Kind::Insert && rows != 1)
                    throw SaveRefusedError(ErrorCategory::Statement, save_messages::rowNotFound(values, m_columns));
                if (write.kind == Change::Kind::Insert && key != kNoColumn) {
                    // The new row's key, so that later changes and deletions reach it.
                    change.keyGiven = true;
                    change.keyBefore = change.values[key];
                    change.values[key] = std::to_string(writer.statement->insertId());
                }
            }
            change.state = Change::State::Applied;
            change.writtenValues = std::move(write.merged);
            if (change.writtenValues && key != kNoColumn)
                (*change.writtenValues)[key] = change.values[key];
            change.changedSinceApplied = change.deletedSinceApplied = false;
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
        if (change->state != Change::State::Applied)
            continue;
        any = true;
        change->state = Change::State::Pending;
        // Not made: a new row has no key yet, and its next insert gets one of its own.
        if (change->keyGiven) {
            change->values[keyColumn()] = std::move(change->keyBefore);
            change->keyGiven = false;
        }
        if (change->deletedSinceApplied && change->kind == Change::Kind::Insert)
            change->state = Change::State::Dropped;
        else if (change->deletedSinceApplied)
            change->kind = Change::Kind::Delete;
        change->writtenValues.reset();
        change->changedSinceApplied = change->deletedSinceApplied = false;
    }
    return any;
}

void ChangeCache::confirmApplied()
{
    for (const auto& change : m_changes) {
        if (change->state != Change::State::Applied)
            continue;
        change->keyGiven = false;
        if (!change->changedSinceApplied && !change->deletedSinceApplied) {
            change->state = Change::State::Saved;
            continue;
        }
        // Changed again since: a change of the row as the commit wrote it.
        change->base = change->valuesWritten();
        change->kind = change->deletedSinceApplied ? Change::Kind::Delete : Change::Kind::Update;
        change->state = Change::State::Pending;
        change->seen = Change::Seen::Nothing;
        change->writtenValues.reset();
        change->changedSinceApplied = change->deletedSinceApplied = false;
    }
}

} // namespace kalvet
