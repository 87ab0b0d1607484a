#include "data/dataset/change_cache.h"

#include "base/text.h"
#include "data/session/error.h"

#include <algorithm>
#include <charconv>

namespace kalvet {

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

void ChangeCache::setConflictCheck(std::string tableName, std::string keyField)
{
    m_checked = CheckedTable{std::move(tableName), std::move(keyField)};
}

std::optional<std::size_t> ChangeCache::keyColumn() const
{
    if (!m_checked)
        return std::nullopt;
    return columnOf(m_checked->keyField);
}

void ChangeCache::tellSelection(const GridSelection& selection)
{
    if (m_listener)
        m_listener->selectionOpened(selection);
}

// --- Telling the listener -------------------------------------------------------------------------

bool ChangeCache::workLeft() const
{
    return m_edit || !m_undecidedMark.empty()
        || std::any_of(m_changes.begin(), m_changes.end(), [](const auto& c) { return !c->gone(); });
}

void ChangeCache::report(WorkStep::Move move, std::vector<const Change*> changes, bool editChanged, bool allDropped)
{
    if (m_batch) {
        for (const Change* change : changes)
            if (std::find(m_batch->changes.begin(), m_batch->changes.end(), change) == m_batch->changes.end())
                m_batch->changes.push_back(change);
        m_batch->editChanged = m_batch->editChanged || editChanged;
        m_batch->allDropped = m_batch->allDropped || allDropped;
        return;
    }
    if (!m_listener)
        return;
    WorkStep step;
    step.move = move;
    step.changes = std::move(changes);
    step.allDropped = allDropped;
    step.undecidedMark = m_undecidedMark;
    step.editChanged = editChanged || allDropped;
    step.edit = m_edit ? &*m_edit : nullptr;
    step.workLeft = workLeft();
    m_listener->workMoved(step);
}

ChangeCache::Batch::Batch(ChangeCache& cache, WorkStep::Move move) : m_cache(cache)
{
    m_cache.m_batch.emplace();
    m_cache.m_batch->move = move;
}

ChangeCache::Batch::~Batch()
{
    WorkStep gathered = std::move(*m_cache.m_batch);
    m_cache.m_batch.reset();
    m_cache.report(gathered.move, std::move(gathered.changes), gathered.editChanged, gathered.allDropped);
}

// --- What the operator does ----------------------------------------------------------------------

void ChangeCache::editChanged(std::optional<EditedRow> row)
{
    m_edit = std::move(row);
    report(WorkStep::Move::Typed, {}, true);
}

ChangeCache::Change* ChangeCache::create(Change::Kind kind, RecordValues values, StoredRow original,
                                         std::optional<RecordValues> base)
{
    auto change = std::make_unique<Change>();
    change->m_id = ++m_lastId;
    change->m_record.kind = kind;
    change->m_record.values = std::move(values);
    change->m_original = original;
    change->m_store = &m_store;
    change->m_base = std::move(base);
    m_changes.push_back(std::move(change));
    return m_changes.back().get();
}

ChangeCache::Change* ChangeCache::add(Change::Kind kind, RecordValues values, StoredRow original,
                                      std::optional<RecordValues> base)
{
    Change* added = create(kind, std::move(values), original, std::move(base));
    report(moveOf(kind), {added});
    return added;
}

WorkStep::Move ChangeCache::moveOf(Change::Kind kind)
{
    switch (kind) {
    case Change::Kind::Insert: return WorkStep::Move::Added;
    case Change::Kind::Update: return WorkStep::Move::Edited;
    case Change::Kind::Delete: break;
    }
    return WorkStep::Move::Deleted;
}

ChangeCache::Change* ChangeCache::post(Change* onto, StoredRow stored, bool inserting, RecordValues values)
{
    // The row being edited becomes the change: one step.
    m_edit.reset();
    Change* change = onto;
    if (inserting)
        change = create(Change::Kind::Insert, std::move(values), nullptr);
    else if (!onto)
        change = create(Change::Kind::Update, std::move(values), stored);
    else if (onto->state() == Change::State::Saved)
        // Saved by a commit found made after its answer was lost: a change of the row as written.
        change = create(Change::Kind::Update, std::move(values), nullptr, onto->valuesWritten());
    else
        onto->m_record.takeEdit(std::move(values));
    report(moveOf(change->kind()), {change}, true);
    return change;
}

ChangeCache::Change* ChangeCache::remove(Change* change, StoredRow stored, RecordValues values)
{
    if (!change)
        return add(Change::Kind::Delete, std::move(values), stored);
    if (change->state() == Change::State::Saved)
        return add(Change::Kind::Delete, std::move(values), nullptr, change->valuesWritten());
    change->m_record.takeDeletion();
    report(WorkStep::Move::Deleted, {change});
    return change;
}

ChangeCache::Change* ChangeCache::addRestored(RecordValues values, std::string restoredFrom)
{
    // Marked before it is told: the listener keeps it as a restored person's row.
    Change* added = create(Change::Kind::Insert, std::move(values), nullptr);
    added->m_record.restoredFrom = std::move(restoredFrom);
    report(WorkStep::Move::Added, {added});
    return added;
}

void ChangeCache::markSeen(Change& change, const RecordValues* serverRow)
{
    change.m_seen = serverRow ? Change::Seen::Row : Change::Seen::Deleted;
    change.m_seenValues = serverRow ? *serverRow : RecordValues{};
}

std::vector<const ChangeCache::Change*> ChangeCache::all() const
{
    std::vector<const Change*> out;
    for (const auto& change : m_changes)
        out.push_back(change.get());
    return out;
}

void ChangeCache::clear()
{
    const bool any = !m_changes.empty() || m_edit;
    m_changes.clear();
    m_undecidedMark.clear();
    m_edit.reset();
    if (any)
        report(WorkStep::Move::Dropped, {}, true, true);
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
                       [](const auto& c) { return c->state() == Change::State::Applied; });
}

// --- How a save ended ----------------------------------------------------------------------------

void ChangeCache::markUndecided(std::string mark)
{
    m_undecidedMark = std::move(mark);
    std::vector<const Change*> applied;
    for (const auto& change : m_changes)
        if (change->state() == Change::State::Applied)
            applied.push_back(change.get());
    report(WorkStep::Move::Undecided, std::move(applied));
}

void ChangeCache::markApplied(Change& change, std::optional<RecordValues> merged, std::optional<std::uint64_t> newKey)
{
    ChangeRecord& record = change.m_record;
    const std::optional<std::size_t> key = keyColumn();
    if (newKey && key) {
        // The new row's key, so that later changes and deletions reach it.
        record.keyGiven = true;
        record.keyBefore = record.values[*key];
        record.values[*key] = std::to_string(*newKey);
    }
    record.state = Change::State::Applied;
    record.writtenValues = std::move(merged);
    if (record.writtenValues && key)
        (*record.writtenValues)[*key] = record.values[*key];
    record.changedSinceApplied = record.deletedSinceApplied = false;
    report(WorkStep::Move::Applied, {&change});
}

std::size_t ChangeCache::settleApplied(WorkStep::Move move, const std::function<void(ChangeRecord&)>& settle)
{
    m_undecidedMark.clear();
    std::vector<const Change*> settled;
    for (const auto& change : m_changes) {
        if (change->state() != Change::State::Applied)
            continue;
        settle(change->m_record);
        settled.push_back(change.get());
    }
    const std::size_t count = settled.size();
    report(move, std::move(settled));
    return count;
}

void ChangeCache::commitApplied()
{
    settleApplied(WorkStep::Move::Settled, [](ChangeRecord& change) { change.state = Change::State::Saved; });
}

bool ChangeCache::forgetApplied()
{
    const std::size_t forgotten = settleApplied(WorkStep::Move::Settled, [this](ChangeRecord& change) {
        change.state = Change::State::Pending;
        // Not made: a new row has no key yet, and its next insert gets one of its own.
        if (change.keyGiven) {
            change.values[*keyColumn()] = std::move(change.keyBefore);
            change.keyGiven = false;
        }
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
    // A change made since the commit is a change of the row as the commit wrote it.
    std::vector<Change*> rebased;
    for (const auto& change : m_changes)
        if (change->state() == Change::State::Applied
            && (change->m_record.changedSinceApplied || change->m_record.deletedSinceApplied))
            rebased.push_back(change.get());
    for (Change* change : rebased) {
        change->m_base = change->valuesWritten();
        change->m_seen = Change::Seen::Nothing;
    }
    settleApplied(WorkStep::Move::Settled, [](ChangeRecord& change) {
        change.keyGiven = false;
        if (!change.changedSinceApplied && !change.deletedSinceApplied) {
            change.state = Change::State::Saved;
            return;
        }
        change.kind = change.deletedSinceApplied ? Change::Kind::Delete : Change::Kind::Update;
        change.state = Change::State::Pending;
        change.writtenValues.reset();
        change.changedSinceApplied = change.deletedSinceApplied = false;
    });
}

void ChangeCache::dropApplied()
{
    settleApplied(WorkStep::Move::Dropped, [](ChangeRecord& change) { change.state = Change::State::Dropped; });
}

// --- The work an earlier run kept ----------------------------------------------------------------

ChangeCache::Change* ChangeCache::replay(const KeptChange& kept)
{
    const bool applied = kept.state == Change::State::Applied;
    // Changed since a save applied it: made with the values that save wrote, then edited again.
    const bool changedSince = applied && kept.changedSinceApplied;
    const std::optional<std::size_t> key = keyColumn();
    RecordValues made = changedSince && kept.writtenValues ? *kept.writtenValues : kept.values;
    // A new row as the operator made it: without the key a save gave it.
    if (kept.keyGiven && key)
        made[*key] = kept.keyBefore;
    Change* change = kept.restoredFrom ? addRestored(std::move(made), *kept.restoredFrom)
                                       : add(kept.kind, std::move(made), nullptr, kept.reference);
    if (!applied)
        return change;
    // The save that applied it, and what the operator did since.
    std::optional<std::uint64_t> givenKey;
    if (kept.keyGiven && key && kept.values[*key]) {
        std::uint64_t value = 0;
        const std::string& text = *kept.values[*key];
        if (std::from_chars(text.data(), text.data() + text.size(), value).ec == std::errc{})
            givenKey = value;
    }
    markApplied(*change, changedSince ? std::nullopt : kept.writtenValues, givenKey);
    if (kept.changedSinceApplied)
        post(change, nullptr, false, kept.values);
    if (kept.deletedSinceApplied)
        remove(change, nullptr, kept.values);
    return change;
}

} // namespace kalvet
