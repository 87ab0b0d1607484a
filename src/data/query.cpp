#include "data/query.h"

#include "base/text.h"
#include "base/utf8.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/save_conflict.h"
#include "data/text_form.h"
#include "data/transaction.h"

#include <algorithm>
#include <unordered_map>

namespace kalvet {

namespace {

// Parameter, field and column names are ASCII and compared without regard to case.
bool equalNoCase(std::string_view a, std::string_view b)
{
    return equalAsciiNoCase(a, b);
}

bool isInteger(FieldKind kind)
{
    return kind == FieldKind::Int32 || kind == FieldKind::Int64;
}

// Exact comparison: bytes, not the column's collation; NULL differs from the empty text.
bool sameValue(const CellView& a, const CellView& b)
{
    return a.null == b.null && (a.null || a.text() == b.text());
}

// Keys per locking read: one statement for a usual save, well below the server's limit of
// placeholders for a very large one.
constexpr std::size_t keysPerLockingRead = 5000;

} // namespace

Query::Query(std::string name, Transaction& transaction)
    : m_name(std::move(name)), m_transaction(transaction)
{
    m_transaction.attach(this);
}

Query::~Query()
{
    m_transaction.detach(this);
}

void Query::fail(const std::string& message) const
{
    throw DbError(ErrorCategory::Dataset, m_name + " : " + message);
}

void Query::checkActive() const
{
    if (!active())
        fail("Operation cannot be performed on an inactive dataset");
}

// --- Statement ---------------------------------------------------------------------------------

void Query::setSql(std::string sql)
{
    if (active())
        fail("Operation cannot be performed on an active dataset");
    m_sql = std::move(sql);
    m_statement = parsePlaceholders(m_sql);
    m_params.clear();
    for (const std::string& name : m_statement.markerNames) {
        const bool known = std::any_of(m_params.begin(), m_params.end(),
                                       [&](const Param& p) { return equalNoCase(p.name, name); });
        if (!known)
            m_params.push_back({name, std::monostate{}});
    }
}

void Query::setParam(std::string_view name, ParamValue value)
{
    for (Param& p : m_params) {
        if (equalNoCase(p.name, name)) {
            p.value = std::move(value);
            return;
        }
    }
    fail("Parameter \"" + std::string(name) + "\" not found");
}

// --- Fields ------------------------------------------------------------------------------------

void Query::setFieldDefs(std::vector<FieldDef> defs)
{
    if (active())
        fail("Operation cannot be performed on an active dataset");
    m_persistentDefs = std::move(defs);
    m_fields.clear();
    for (const FieldDef& def : m_persistentDefs)
        m_fields.push_back(std::make_unique<Field>(*this, def));
}

Field* Query::findField(std::string_view name)
{
    for (const auto& f : m_fields)
        if (equalNoCase(f->name(), name))
            return f.get();
    return nullptr;
}

Field& Query::fieldByName(std::string_view name)
{
    if (Field* f = findField(name))
        return *f;
    fail("Field not found : \"" + std::string(name) + "\"");
}

Field* Query::fieldByPosition(int position)
{
    for (const auto& f : m_fields)
        if (f->position() == position && position > 0)
            return f.get();
    return nullptr;
}

void Query::bindFields(const std::vector<ResultColumn>& columns)
{
    const auto columnOf = [&](const std::string& name) -> int {
        for (std::size_t i = 0; i < columns.size(); ++i)
            if (equalNoCase(columns[i].name, name))
                return static_cast<int>(i);
        return -1;
    };
    if (m_persistentDefs.empty()) {
        m_fields.clear();
        for (const ResultColumn& c : columns)
            m_fields.push_back(std::make_unique<Field>(*this, FieldDef{c.name, c.kind, 0, false}));
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            m_fields[i]->m_column = static_cast<int>(i);
        return;
    }
    for (const auto& f : m_fields) {
        f->m_column = columnOf(f->name());
        if (f->m_column < 0) {
            for (const auto& g : m_fields)
                g->m_column = -1;
            fail("Field not found : \"" + f->name() + "\"");
        }
    }
}

// --- Settings ----------------------------------------------------------------------------------

void Query::setUpdateStatements(std::string insertSql, std::string updateSql, std::string deleteSql)
{
    m_insertStatement = parsePlaceholders(insertSql);
    m_updateStatement = parsePlaceholders(updateSql);
    m_deleteStatement = parsePlaceholders(deleteSql);
}

void Query::setConflictCheck(std::string tableName, std::string keyField)
{
    m_checkTable = std::move(tableName);
    m_checkKey = std::move(keyField);
}

void Query::addListener(DatasetListener* listener)
{
    m_listeners.push_back(listener);
}

void Query::removeListener(DatasetListener* listener)
{
    m_listeners.erase(std::remove(m_listeners.begin(), m_listeners.end(), listener), m_listeners.end());
}

// --- Open and close ----------------------------------------------------------------------------

void Query::open()
{
    if (active())
        return;

    std::vector<BindValue> values;
    values.reserve(m_statement.markerNames.size());
    for (const std::string& name : m_statement.markerNames) {
        const auto p = std::find_if(m_params.begin(), m_params.end(),
                                    [&](const Param& param) { return equalNoCase(param.name, name); });
        values.push_back(BindValue::of(p->value));
    }

    const auto run = [&] {
        m_transaction.ensureActive();
        return runSelect(m_transaction.connection(), m_statement.sql, values, std::move(m_store));
    };
    SelectResult result;
    const bool wasConnected = m_transaction.connection().connected();
    try {
        result = run();
    } catch (const DbError& error) {
        // A connection lost under a transaction that has written nothing costs nothing to
        // make again: connect anew and read once more.
        if (!wasConnected || error.category() != ErrorCategory::Connection
            || m_transaction.hasUncommittedWrites() || m_transaction.connection().connected())
            throw;
        result = run();
    }

    bindFields(result.columns);
    notify([](DatasetListener& l) { l.datasetAboutToReset(); });
    m_columns = std::move(result.columns);
    m_store = std::move(result.rows);
    m_slots.assign(m_store.size(), Slot{});
    for (std::size_t i = 0; i < m_slots.size(); ++i)
        m_slots[i].stored = m_store.row(i);
    m_changes.clear();
    m_state = DatasetState::Browse;
    m_cursor = 0;
    m_bof = true;
    m_eof = m_slots.empty();
    m_modified = false;
    notify([](DatasetListener& l) { l.datasetReset(); });
    notify([](DatasetListener& l) { l.stateChanged(); });
}

void Query::close()
{
    if (!active())
        return;
    notify([](DatasetListener& l) { l.datasetAboutToReset(); });
    m_state = DatasetState::Inactive;
    m_slots = {};
    m_changes.clear();
    m_store.reset(0); // keeps its memory for the next open
    m_columns.clear();
    m_buffer.clear();
    m_modified = false;
    m_cursor = 0;
    m_bof = m_eof = true;
    if (m_persistentDefs.empty())
        m_fields.clear();
    else
        for (const auto& f : m_fields)
            f->m_column = -1;
    notify([](DatasetListener& l) { l.datasetReset(); });
    notify([](DatasetListener& l) { l.stateChanged(); });
}

// --- Navigation --------------------------------------------------------------------------------

void Query::checkBrowseMode()
{
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Query::setCursor(std::size_t row, bool bof, bool eof)
{
    const bool moved = row != m_cursor;
    m_cursor = row;
    m_bof = bof;
    m_eof = eof;
    if (moved)
        notify([](DatasetListener& l) { l.cursorMoved(); });
}

void Query::first()
{
    checkActive();
    checkBrowseMode();
    setCursor(0, true, m_slots.empty());
}

void Query::last()
{
    checkActive();
    checkBrowseMode();
    setCursor(m_slots.empty() ? 0 : m_slots.size() - 1, m_slots.empty(), true);
}

void Query::next()
{
    checkActive();
    checkBrowseMode();
    if (m_cursor + 1 < m_slots.size())
        setCursor(m_cursor + 1, false, false);
    else
        m_eof = true;
}

std::size_t Query::leaveCurrentRow(std::size_t target)
{
    const std::size_t before = m_slots.size();
    const std::size_t from = m_cursor;
    checkBrowseMode();
    // Cancelling an untouched new row removed it: the rows after it moved up by one.
    if (m_slots.size() < before && target > from)
        --target;
    return target;
}

void Query::moveTo(std::size_t row)
{
    checkActive();
    row = leaveCurrentRow(row);
    if (m_slots.empty()) {
        setCursor(0, true, true);
        return;
    }
    setCursor(std::min(row, m_slots.size() - 1), false, false);
}

// --- Editing -----------------------------------------------------------------------------------

RecordValues Query::valuesOf(const Slot& slot) const
{
    if (slot.change)
        return slot.change->values;
    RecordValues values(m_columns.size());
    for (std::size_t c = 0; c < m_columns.size(); ++c) {
        const CellView cell = m_store.cell(slot.stored, c);
        if (!cell.null)
            values[c] = std::string(cell.text());
    }
    return values;
}

void Query::edit()
{
    checkActive();
    if (m_state == DatasetState::Edit || m_state == DatasetState::Insert)
        return;
    if (m_slots.empty()) {
        append();
        return;
    }
    m_buffer = valuesOf(m_slots[m_cursor]);
    m_modified = false;
    m_state = DatasetState::Edit;
    notify([](DatasetListener& l) { l.stateChanged(); });
}

void Query::insertRowAt(std::size_t position)
{
    checkActive();
    position = std::min(leaveCurrentRow(position), m_slots.size());

    notify([&](DatasetListener& l) { l.rowAboutToBeInserted(position); });
    m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(position), Slot{});
    m_buffer.assign(m_columns.size(), std::nullopt);
    m_state = DatasetState::Insert;
    m_cursor = position;
    m_bof = m_eof = false;
    notify([&](DatasetListener& l) { l.rowInserted(position); });
    notify([](DatasetListener& l) { l.cursorMoved(); });
    notify([](DatasetListener& l) { l.stateChanged(); });

    m_modified = false;
    // A listener may have moved on meanwhile: the defaults are for the new row only.
    if (m_afterInsert && m_state == DatasetState::Insert && m_cursor == position)
        m_afterInsert(*this);
}

void Query::insert()
{
    insertRowAt(m_slots.empty() ? 0 : m_cursor);
}

void Query::append()
{
    insertRowAt(m_slots.size() + 1);
}

Query::Change* Query::addChange(Change::Kind kind, RecordValues values, StoredRow original)
{
    auto change = std::make_unique<Change>();
    change->kind = kind;
    change->values = std::move(values);
    change->original = original;
    m_changes.push_back(std::move(change));
    return m_changes.back().get();
}

void Query::post()
{
    checkActive();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        return;
    for (const auto& f : m_fields) {
        if (f->required() && f->column() >= 0 && !m_buffer[static_cast<std::size_t>(f->column())])
            throw DbError(ErrorCategory::Dataset, "Field \"" + f->name() + "\" is required, but not supplied.");
    }
    Slot& slot = m_slots[m_cursor];
    if (m_state == DatasetState::Insert) {
        slot.change = addChange(Change::Kind::Insert, std::move(m_buffer), nullptr);
    } else if (m_modified) {
        if (slot.change && !slot.change->applied)
            slot.change->values = std::move(m_buffer);
        else
            slot.change = addChange(Change::Kind::Update, std::move(m_buffer),
                                    slot.change ? slot.change->original : slot.stored);
    }
    endEdit();
}

void Query::endEdit()
{
    m_buffer.clear();
    m_modified = false;
    m_state = DatasetState::Browse;
    const std::size_t row = m_cursor;
    if (row < m_slots.size())
        notify([&](DatasetListener& l) { l.rowChanged(row); });
    notify([](DatasetListener& l) { l.stateChanged(); });
}

void Query::removeSlot(std::size_t row)
{
    notify([&](DatasetListener& l) { l.rowAboutToBeRemoved(row); });
    m_slots.erase(m_slots.begin() + static_cast<std::ptrdiff_t>(row));
    notify([&](DatasetListener& l) { l.rowRemoved(row); });
    if (m_slots.empty())
        m_cursor = 0, m_bof = m_eof = true;
    else if (m_cursor >= m_slots.size())
        m_cursor = m_slots.size() - 1;
    notify([](DatasetListener& l) { l.cursorMoved(); });
}

void Query::cancel()
{
    if (m_state == DatasetState::Insert) {
        // The new row goes away before the grid hears that editing ended.
        m_state = DatasetState::Browse;
        removeSlot(m_cursor);
        endEdit();
    } else if (m_state == DatasetState::Edit) {
        endEdit();
    }
}

void Query::deleteCurrent()
{
    checkActive();
    if (m_state == DatasetState::Insert) {
        cancel();
        return;
    }
    if (m_slots.empty())
        fail("Operation cannot be performed on an empty dataset");
    if (m_state == DatasetState::Edit)
        cancel();

    Slot& slot = m_slots[m_cursor];
    Change* change = slot.change;
    if (change && !change->applied && change->kind == Change::Kind::Insert)
        change->dropped = true;
    else if (change && !change->applied)
        change->kind = Change::Kind::Delete;
    else
        addChange(Change::Kind::Delete, valuesOf(slot), change ? change->original : slot.stored);
    removeSlot(m_cursor);
}

RowStatus Query::rowStatus(std::size_t row) const
{
    if (row == m_cursor && m_state == DatasetState::Insert)
        return RowStatus::Inserted;
    if (row == m_cursor && m_state == DatasetState::Edit && m_modified)
        return RowStatus::Modified;
    const Change* change = row < m_slots.size() ? m_slots[row].change : nullptr;
    if (!change || change->applied)
        return RowStatus::Unchanged;
    return change->kind == Change::Kind::Insert ? RowStatus::Inserted : RowStatus::Modified;
}

// --- Cached changes ----------------------------------------------------------------------------

std::size_t Query::pendingChangeCount() const
{
    return static_cast<std::size_t>(std::count_if(m_changes.begin(), m_changes.end(), [](const auto& c) {
        return !c->applied && !c->dropped;
    }));
}

std::vector<Query::MarkerSource> Query::markerSources(const PlaceholderStatement& statement)
{
    std::vector<MarkerSource> sources;
    sources.reserve(statement.markerNames.size());
    for (const std::string& name : statement.markerNames) {
        const bool old = name.size() > 4 && equalNoCase(std::string_view(name).substr(0, 4), "OLD_");
        const Field* f = findField(old ? std::string_view(name).substr(4) : std::string_view(name));
        if (!f || f->column() < 0)
            fail("Parameter \"" + name + "\" has no field of that name");
        sources.push_back({static_cast<std::size_t>(f->column()), old});
    }
    return sources;
}

std::vector<BindValue> Query::statementValues(const std::vector<MarkerSource>& sources, const Change& change,
                                              const RecordValues& current) const
{
    std::vector<BindValue> values;
    values.reserve(sources.size());
    for (const MarkerSource& source : sources) {
        if (source.original)
            values.push_back(BindValue::of(change.original ? m_store.cell(change.original, source.column) : CellView{}));
        else
            values.push_back(BindValue::of(cellOf(current, source.column)));
    }
    return values;
}

std::size_t Query::checkKeyColumn()
{
    const Field* keyField = findField(m_checkKey);
    if (!keyField || keyField->column() < 0)
        fail("Field not found : \"" + m_checkKey + "\"");
    return static_cast<std::size_t>(keyField->column());
}

StoredRow Query::ServerRows::find(std::string_view key) const
{
    const auto found = byKey.find(key);
    return found == byKey.end() ? nullptr : found->second;
}

Query::ServerRows Query::readServerRows(const std::vector<std::string>& keys, std::string_view lockClause)
{
    const std::size_t keyColumn = checkKeyColumn();
    ServerRows rows;
    rows.column.resize(m_columns.size());
    // Only the table's and the key's own names go into the text; the keys are bound.
    for (std::size_t first = 0; first < keys.size(); first += keysPerLockingRead) {
        const std::size_t n = std::min(keysPerLockingRead, keys.size() - first);
        std::string sql = "select * from `" + m_checkTable + "` where `" + m_checkKey + "` in (";
        std::vector<BindValue> values;
        values.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            sql += i == 0 ? "?" : ",?";
            values.push_back(BindValue::of(CellView{keys[first + i].data(), static_cast<std::uint32_t>(keys[first + i].size()), false}));
        }
        sql += ") ";
        sql += lockClause;
        rows.results.push_back(runSelect(m_transaction.connection(), sql, values));
        const SelectResult& result = rows.results.back();
        if (rows.results.size() == 1) {
            for (std::size_t c = 0; c < m_columns.size(); ++c) {
                const auto found = std::find_if(result.columns.begin(), result.columns.end(),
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

std::vector<Query::Write> Query::planWrites()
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
        const auto reference = [&](std::size_t c) {
            return seenRow ? cellOf(change.seenValues, c) : m_store.cell(change.original, c);
        };
        const auto changedHere = [&](std::size_t c) {
            return !sameValue(cellOf(change.values, c), m_store.cell(change.original, c));
        };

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

void Query::applyUpdates()
{
    checkActive();
    checkBrowseMode();
    if (pendingChangeCount() == 0)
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
    notify([](DatasetListener& l) { l.allRowsChanged(); });
}

void Query::writeChanges(bool& wrote)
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

void Query::transactionRolledBack()
{
    bool any = false;
    for (const auto& change : m_changes) {
        any = any || change->applied;
        change->applied = false;
    }
    if (any)
        notify([](DatasetListener& l) { l.allRowsChanged(); });
}

Query::AppliedOutcome Query::appliedChangesOutcome()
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
        case Change::Kind::Delete:
            othersAsWritten = othersAsWritten && !row;
            break;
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

bool Query::locate(std::string_view fieldName, std::string_view value, LocateOptions options)
{
    checkActive();
    checkBrowseMode();
    const Field& f = fieldByName(fieldName);
    if (m_slots.empty() || f.column() < 0)
        return false;
    const auto column = static_cast<std::size_t>(f.column());

    std::function<bool(const CellView&)> matches;
    if (isInteger(f.kind())) {
        const auto wanted = parseInteger<long long>(value);
        if (!wanted)
            return false;
        matches = [wanted](const CellView& cell) {
            return !cell.null && parseInteger<long long>(cell.text()) == wanted;
        };
    } else if (options.caseInsensitive) {
        const std::u32string wanted = caseFolded(value);
        matches = [&, wanted](const CellView& cell) {
            const std::u32string text = caseFolded(textForm(f.kind(), cell, m_dateFormat));
            return options.partialKey ? text.starts_with(wanted) : text == wanted;
        };
    } else {
        matches = [&](const CellView& cell) {
            const std::string text = textForm(f.kind(), cell, m_dateFormat);
            return options.partialKey ? std::string_view(text).starts_with(value) : text == value;
        };
    }
    for (std::size_t row = 0; row < m_slots.size(); ++row) {
        if (matches(cellAt(row, column))) {
            setCursor(row, false, false);
            return true;
        }
    }
    return false;
}

// --- Reading -----------------------------------------------------------------------------------

CellView Query::cellAt(std::size_t row, std::size_t column) const
{
    if (row == m_cursor && (m_state == DatasetState::Edit || m_state == DatasetState::Insert))
        return cellOf(m_buffer, column);
    const Slot& slot = m_slots[row];
    if (slot.change)
        return cellOf(slot.change->values, column);
    return m_store.cell(slot.stored, column);
}

std::string_view Query::textViewAt(std::size_t row, const Field& field, std::string& scratch) const
{
    if (field.column() < 0 || row >= m_slots.size())
        return {};
    const CellView cell = cellAt(row, static_cast<std::size_t>(field.column()));
    if (field.kind() == FieldKind::Text || cell.null)
        return cell.text();
    scratch = textForm(field.kind(), cell, m_dateFormat);
    return scratch;
}

CellView Query::currentCell(int column) const
{
    checkActive();
    if (column < 0 || m_slots.empty())
        return {};
    return cellAt(m_cursor, static_cast<std::size_t>(column));
}

void Query::writeCurrent(int column, std::optional<std::string> value)
{
    checkActive();
    if (m_state != DatasetState::Edit && m_state != DatasetState::Insert)
        fail("Dataset not in edit or insert mode");
    if (column < 0)
        return;
    m_buffer[static_cast<std::size_t>(column)] = std::move(value);
    m_modified = true;
    const std::size_t row = m_cursor;
    notify([&](DatasetListener& l) { l.rowChanged(row); });
}

} // namespace kalvet
