/*
 * Holds a query's changed rows from the edit until a save settles them, and moves each through its
 * states. A change enters through add or adopt as a heap object whose address stays fixed, and
 * pending hands those still to be written to a save. The save calls markApplied per planned write,
 * then markUndecided before its COMMIT, then one of commitApplied, forgetApplied, confirmApplied
 * or dropApplied. Those four share settleApplied, which touches Applied changes only, so a second
 * call finds nothing left to do.
 */
#include "data/change_cache.h"

#include "data/error.h"

#include <algorithm>

namespace kalvet {

// Columns and store are kept as references, not copies: both must outlive the cache.
ChangeCache::ChangeCache(std::string owner, const std::vector<ResultColumn>& columns, const RowStore& store,
                         std::function<int(std::string_view)> columnOf)
    : m_owner(std::move(owner)), m_columns(columns), m_store(store), m_columnOf(std::move(columnOf))
{}

void ChangeCache::setStatements(std::string insertSql, std::string updateSql, std::string deleteSql)
{
    m_insertStatement = parsePlaceholders(insertSql);
    m_updateStatement = parsePlaceholders(updateSql);
    m_deleteStatement = parsePlaceholders(deleteSql);
}

const PlaceholderStatement& ChangeCache::statement(Change::Kind kind) const
{
    switch (kind) {
    case Change::Kind::Insert: return m_insertStatement;
    case Change::Kind::Update: return m_updateStatement;
    case Change::Kind::Delete: break;
    }
    return m_deleteStatement;
}

std::optional<std::size_t> ChangeCache::findColumn(std::string_view field) const
{
    const int column = m_columnOf(field);
    if (column < 0)
        return std::nullopt;
    return static_cast<std::size_t>(column);
}

std::size_t ChangeCache::columnOf(std::string_view field) const
{
    if (const std::optional<std::size_t> column = findColumn(field))
        return *column;
    throw fieldNotFound(m_owner, field);
}

// The field name is not looked up here; a name no column is bound to throws later, from keyColumn.
void ChangeCache::setConflictCheck(std::string tableName, std::string keyField)
{
    m_check.emplace(std::move(tableName), std::move(keyField));
}

std::optional<std::size_t> ChangeCache::keyColumn() const
{
    if (!m_check)
        return std::nullopt;
    return columnOf(m_check->keyField());
}

ChangeCache::Change* ChangeCache::add(Change::Kind kind, RecordValues values, StoredRow original,
                                      std::optional<RecordValues> base)
{
    auto change = std::make_unique<Change>();
    // The counter is not reset by clear, so an id is not used twice during the cache's life.
    change->id = ++m_lastId;
    change->kind = kind;
    change->values = std::move(values);
    change->original = original;
    change->base = std::move(base);
    m_changes.push_back(std::move(change));
    return m_changes.back().get();
}

ChangeCache::Change* ChangeCache::adopt(CachedChange change)
{
    // Replaces the id the change came with, which could equal one already given out here.
    change.id = ++m_lastId;
    m_changes.push_back(std::make_unique<Change>(std::move(change)));
    return m_changes.back().get();
}

void ChangeCache::report(const WorkObserver::Step& step)
{
    if (m_observer && (!step.changes.empty() || step.editChanged || step.allDropped))
        m_observer->workChanged(step);
}

std::vector<const ChangeCache::Change*> ChangeCache::all() const
{
    std::vector<const Change*> out;
    for (const auto& change : m_changes)
        out.push_back(change.get());
    return out;
}

// Call it after markApplied: the step carries just the changes already in state Applied.
void ChangeCache::markUndecided(std::string mark)
{
    m_undecidedMark = std::move(mark);
    WorkObserver::Step step;
    for (const auto& change : m_changes)
        if (change->state == Change::State::Applied)
            step.changes.push_back(change.get());
    report(step);
}

void ChangeCache::clear()
{
    // Read before the list is emptied, so that clearing an empty cache reports nothing.
    const bool any = !m_changes.empty();
    m_changes.clear();
    m_undecidedMark.clear();
    if (any) {
        WorkObserver::Step step;
        step.allDropped = true;
        report(step);
    }
}

std::vector<ChangeCache::Change*> ChangeCache::pending() const
{
    std::vector<Change*> out;
    for (const auto& change : m_changes)
        if (change->pending())
            out.push_back(change.get());
    return out;
}

std::size_t ChangeCache::pendingCount() const
{
    return static_cast<std::size_t>(
        std::count_if(m_changes.begin(), m_changes.end(), [](const auto& c) { return c->pending(); }));
}

bool ChangeCache::hasApplied() const
{
    return std::any_of(m_changes.begin(), m_changes.end(),
                       [](const auto& c) { return c->state == Change::State::Applied; });
}

void ChangeCache::markApplied(PlannedWrite& write, std::optional<std::uint64_t> newKey)
{
    Change& change = *write.change;
    const std::optional<std::size_t> key = keyColumn();
    if (newKey && key) {
        // The new row's key, so that later changes and deletions reach it.
        change.keyGiven = true;
        // Must be saved before the next line overwrites it; forgetApplied puts it back.
        change.keyBefore = change.values[*key];
        change.values[*key] = std::to_string(*newKey);
    }
    change.state = Change::State::Applied;
    // Stays empty when nothing was merged, and valuesWritten then falls back to the change's own
    // values.
    change.writtenValues = std::move(write.merged);
    if (change.writtenValues && key)
        (*change.writtenValues)[*key] = change.values[*key];
    change.changedSinceApplied = change.deletedSinceApplied = false;
}

std::size_t ChangeCache::settleApplied(const std::function<void(Change&)>& settle)
{
    // Cleared before the report, so an observer that reads undecidedMark during the step finds it
    // empty.
    m_undecidedMark.clear();
    WorkObserver::Step step;
    for (const auto& change : m_changes) {
        if (change->state != Change::State::Applied)
            continue;
        settle(*change);
        step.changes.push_back(change.get());
    }
    report(step);
    return step.changes.size();
}

void ChangeCache::commitApplied()
{
    settleApplied([](Change& change) { change.state = Change::State::Saved; });
}

bool ChangeCache::forgetApplied()
{
    const std::size_t forgotten = settleApplied([this](Change& change) {
        change.state = Change::State::Pending;
        // Not made: a new row has no key yet, and its next insert gets one of its own.
        if (change.keyGiven) {
            // The key column is sure to exist here, since markApplied sets keyGiven only when it
            // found one. A new row with a NULL key that was given 57 goes back to NULL.
            change.values[*keyColumn()] = std::move(change.keyBefore);
            change.keyGiven = false;
        }
        // An insert that was undone left no row on the server, so deleting it needs no statement;
        // an updated row still exists there and becomes a deletion.
        if (change.deletedSinceApplied && change.kind == Change::Kind::Insert)
            change.state = Change::State::Dropped;
        else if (change.deletedSinceApplied)
            change.kind = Change::Kind::Delete;
        change.writtenValues.reset();
        change.changedSinceApplied = change.deletedSinceApplied = false;
    });
    return forgotten != 0;
}

void ChangeCache::confirmApplied()
{
    settleApplied([](Change& change) {
        // The key is now really the row's own, so a later forgetApplied must not take it away.
        change.keyGiven = false;
        if (!change.changedSinceApplied && !change.deletedSinceApplied) {
            change.state = Change::State::Saved;
            return;
        }
        // Changed again since: a change of the row as the commit wrote it.
        change.base = change.valuesWritten();
        // Even a former insert becomes an update, because its row now exists: inserted as 57 "A"
        // and since edited to "B", it has base "A" and is written as an update to "B".
        change.kind = change.deletedSinceApplied ? Change::Kind::Delete : Change::Kind::Update;
        change.state = Change::State::Pending;
        // Values seen in an earlier refusal would otherwise take precedence over the new base in
        // ConflictCheck::plan.
        change.seen = Change::Seen::Nothing;
        change.writtenValues.reset();
        change.changedSinceApplied = change.deletedSinceApplied = false;
    });
}

// Edits or deletions made since the apply go too: the flags for them are not looked at.
void ChangeCache::dropApplied()
{
    settleApplied([](Change& change) { change.state = Change::State::Dropped; });
}

} // namespace kalvet
