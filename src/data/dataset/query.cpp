#include "data/dataset/query.h"

#include "base/text.h"
#include "base/utf8.h"
#include "data/dataset/text_form.h"
#include "data/session/error.h"
#include "data/session/transaction.h"

#include <algorithm>
#include <charconv>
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

// Why the grid cannot be closed or selected anew while a save is undecided.
const char* const kUndecidedKept
    = "Последние изменения отправлены на сервер, но пока не известно, записаны ли они. Пока это не "
      "выяснится, таблицу нельзя закрыть или открыть заново: нажмите «Записать изменения», когда связь "
      "восстановится. Ваши изменения не потеряны.";

} // namespace

Query::Query(std::string name, Transaction& transaction)
    : m_name(std::move(name)), m_transaction(transaction),
      m_changes(m_name, m_columns, m_store, [this](std::string_view field) {
          const Field* f = findField(field);
          return f ? f->column() : -1;
      })
{}

Query::~Query() = default;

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
    m_selection = GridSelection{};
    m_statement = parsePlaceholders(m_sql);
    m_params.clear();
    for (const std::string& name : m_statement.markerNames) {
        const bool known
            = std::any_of(m_params.begin(), m_params.end(), [&](const Param& p) { return equalNoCase(p.name, name); });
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
        m_fields.push_back(std::make_unique<Field>(static_cast<CurrentRecord&>(*this), def));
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
    throw fieldNotFound(m_name, name);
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
            m_fields.push_back(
                std::make_unique<Field>(static_cast<CurrentRecord&>(*this), FieldDef{c.name, c.kind, 0, false}));
        for (std::size_t i = 0; i < m_fields.size(); ++i)
            m_fields[i]->m_column = static_cast<int>(i);
        return;
    }
    for (const auto& f : m_fields) {
        f->m_column = columnOf(f->name());
        if (f->m_column < 0) {
            for (const auto& g : m_fields)
                g->m_column = -1;
            throw fieldNotFound(m_name, f->name());
        }
    }
}

// --- Settings ----------------------------------------------------------------------------------

void Query::setUpdateStatements(std::string insertSql, std::string updateSql, std::string deleteSql)
{
    m_changes.setStatements(std::move(insertSql), std::move(updateSql), std::move(deleteSql));
}

void Query::setConflictCheck(std::string tableName, std::string keyField)
{
    m_changes.setConflictCheck(std::move(tableName), std::move(keyField));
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

    SelectResult result = m_transaction.runReconnectingOnce([&] {
        m_transaction.ensureActive();
        return runSelect(m_transaction.connection(), m_statement.sql, values, std::move(m_store));
    });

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
    m_modified = false;
    notify([](DatasetListener& l) { l.datasetReset(); });
    notify([](DatasetListener& l) { l.stateChanged(); });
    m_changes.tellSelection(m_selection);
}

void Query::close()
{
    if (!active())
        return;
    // Changes of a save whose COMMIT answer was lost may be written or not: dropped now, they
    // could be neither checked nor written again. They stay until the save is decided or let go.
    if (m_changes.hasApplied())
        throw DbError(ErrorCategory::Dataset, kUndecidedKept);
    notify([](DatasetListener& l) { l.datasetAboutToReset(); });
    m_state = DatasetState::Inactive;
    m_slots = {};
    m_changes.clear();
    m_store.reset(0); // keeps its memory for the next open
    m_columns.clear();
    m_buffer.clear();
    m_modified = false;
    m_cursor = 0;
    if (m_persistentDefs.empty())
        m_fields.clear();
    else
        for (const auto& f : m_fields)
            f->m_column = -1;
    notify([](DatasetListener& l) { l.datasetReset(); });
    notify([](DatasetListener& l) { l.stateChanged(); });
}

// --- Navigation --------------------------------------------------------------------------------

void Query::postOrCancel()
{
    if (isEditing()) {
        if (m_modified)
            post();
        else
            cancel();
    }
}

void Query::setCursor(std::size_t row)
{
    const bool moved = row != m_cursor;
    m_cursor = row;
    if (moved)
        notify([](DatasetListener& l) { l.cursorMoved(); });
}

void Query::first()
{
    checkActive();
    postOrCancel();
    setCursor(0);
}

void Query::last()
{
    checkActive();
    postOrCancel();
    setCursor(m_slots.empty() ? 0 : m_slots.size() - 1);
}

std::size_t Query::leaveCurrentRow(std::size_t target)
{
    const std::size_t before = m_slots.size();
    const std::size_t from = m_cursor;
    postOrCancel();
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
        setCursor(0);
        return;
    }
    setCursor(std::min(row, m_slots.size() - 1));
}

// --- Editing -----------------------------------------------------------------------------------

RecordValues Query::valuesOf(const Slot& slot) const
{
    if (slot.change)
        return slot.change->values();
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
    if (isEditing())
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
    notify([&](DatasetListener& l) { l.rowInserted(position); });
    notify([](DatasetListener& l) { l.cursorMoved(); });
    notify([](DatasetListener& l) { l.stateChanged(); });

    m_modified = false;
    // A listener may have moved on meanwhile: the defaults are for the new row only. They are
    // one step of the work, not one per field.
    if (m_afterInsert && m_state == DatasetState::Insert && m_cursor == position) {
        struct Reset {
            bool& flag;
            ~Reset() { flag = false; }
        };
        m_settingDefaults = true;
        const Reset endOfDefaults{m_settingDefaults};
        m_afterInsert(*this);
    }
    if (m_state == DatasetState::Insert && m_modified)
        tellEdit();
}

void Query::insert()
{
    insertRowAt(m_slots.empty() ? 0 : m_cursor);
}

void Query::append()
{
    insertRowAt(m_slots.size() + 1);
}

void Query::post()
{
    checkActive();
    if (!isEditing())
        return;
    for (const auto& f : m_fields) {
        if (f->required() && f->column() >= 0 && !m_buffer[static_cast<std::size_t>(f->column())])
            throw requiredNotSupplied(f->name());
    }
    Slot& slot = m_slots[m_cursor];
    // An untouched row taken into edit leaves no change; a new row is one as soon as it is posted.
    if (m_state == DatasetState::Insert || m_modified)
        slot.change = m_changes.post(slot.change, slot.stored, m_state == DatasetState::Insert, std::move(m_buffer));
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
        m_cursor = 0;
    else if (m_cursor >= m_slots.size())
        m_cursor = m_slots.size() - 1;
    notify([](DatasetListener& l) { l.cursorMoved(); });
}

void Query::cancel()
{
    const bool wasModified = isEditing() && m_modified;
    if (m_state == DatasetState::Insert) {
        // The new row goes away before the grid hears that editing ended.
        m_state = DatasetState::Browse;
        removeSlot(m_cursor);
        endEdit();
    } else if (m_state == DatasetState::Edit) {
        endEdit();
    }
    if (wasModified)
        tellEdit();
}

void Query::tellEdit()
{
    m_changes.editChanged(editedRow());
}

std::optional<EditedRow> Query::editedRow() const
{
    if (!isEditing() || !m_modified || m_cursor >= m_slots.size())
        return std::nullopt;
    const Slot& slot = m_slots[m_cursor];
    EditedRow row;
    row.inserting = m_state == DatasetState::Insert;
    row.values = m_buffer;
    if (row.inserting)
        return row;
    if (slot.change && !slot.change->gone()) {
        row.changeId = slot.change->id();
    } else if (slot.change) {
        row.reference = slot.change->valuesWritten();
    } else {
        Slot asFetched{slot.stored, nullptr};
        row.reference = valuesOf(asFetched);
    }
    return row;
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
    slot.change = m_changes.remove(slot.change, slot.stored, valuesOf(slot));
    removeSlot(m_cursor);
}

void Query::appendRestored(RecordValues values, std::string restoredFrom)
{
    checkActive();
    const std::size_t position = std::min(leaveCurrentRow(m_slots.size()), m_slots.size());
    values.resize(m_columns.size());
    Change* change = m_changes.addRestored(std::move(values), std::move(restoredFrom));
    notify([&](DatasetListener& l) { l.rowAboutToBeInserted(position); });
    m_slots.insert(m_slots.begin() + static_cast<std::ptrdiff_t>(position), Slot{nullptr, change});
    m_cursor = position;
    notify([&](DatasetListener& l) { l.rowInserted(position); });
    notify([](DatasetListener& l) { l.cursorMoved(); });
}

void Query::restoreChanges(const std::vector<KeptChange>& changes, std::string undecidedMark)
{
    checkActive();
    postOrCancel();
    if (m_changes.pendingCount() > 0 || m_changes.hasApplied())
        fail("Operation cannot be performed with changes not yet saved");
    const std::size_t key = *m_changes.keyColumn();
    std::unordered_map<std::string, std::size_t> rowOfKey;
    for (std::size_t row = 0; row < m_slots.size(); ++row)
        rowOfKey.emplace(std::string(m_store.cell(m_slots[row].stored, key).text()), row);

    notify([](DatasetListener& l) { l.datasetAboutToReset(); });
    std::vector<bool> removed(m_slots.size(), false);
    std::vector<Slot> added;
    {
        const ChangeCache::Batch restoring(m_changes, WorkStep::Move::Restored);
        for (const KeptChange& kept : changes) {
            Change* change = m_changes.replay(kept);
            // The row the change is of, found by its key: as the change saw it, or as its save gave it.
            const std::optional<std::string>& rowKey = change->base() ? (*change->base())[key]
                : kept.keyGiven                                       ? kept.values[key]
                                                                      : std::nullopt;
            const auto found = rowKey ? rowOfKey.find(*rowKey) : rowOfKey.end();
            const bool shown = change->kind() != Change::Kind::Delete && !kept.deletedSinceApplied;
            if (found != rowOfKey.end()) {
                removed[found->second] = !shown;
                m_slots[found->second].change = change;
            } else if (shown) {
                added.push_back(Slot{nullptr, change});
            }
        }
        std::vector<Slot> slots;
        slots.reserve(m_slots.size() + added.size());
        for (std::size_t row = 0; row < m_slots.size(); ++row)
            if (!removed[row])
                slots.push_back(m_slots[row]);
        slots.insert(slots.end(), added.begin(), added.end());
        m_slots = std::move(slots);
        m_cursor = 0;
        if (!undecidedMark.empty())
            m_changes.markUndecided(std::move(undecidedMark));
    }
    notify([](DatasetListener& l) { l.datasetReset(); });
}

// --- Cached changes ----------------------------------------------------------------------------

std::size_t Query::pendingChangeCount() const
{
    return m_changes.pendingCount();
}

void Query::finishEdit()
{
    checkActive();
    postOrCancel();
}

void Query::checkPendingRows()
{
    checkActive();
    for (std::size_t row = 0; row < m_slots.size(); ++row) {
        const Change* change = m_slots[row].change;
        if (!change || !change->pending() || change->kind() == Change::Kind::Delete)
            continue;
        for (const auto& f : m_fields) {
            if (f->column() < 0)
                continue;
            const auto column = static_cast<std::size_t>(f->column());
            // A value the row holds from the register passed the register's own checks; a value
            // made here is checked as if typed, and a required field is never empty, as a post
            // of the row would refuse it.
            const std::optional<std::string>& value = change->values()[column];
            const CellView reference = change->referenceCell(column);
            const bool unchanged = change->hasReference() && reference.null == !value.has_value()
                && (!value || reference.text() == *value);
            if (unchanged && (value || !f->required()))
                continue;
            try {
                checkStoredValue(f->def(), value);
            } catch (const DbError&) {
                setCursor(row);
                throw;
            }
        }
    }
}

void Query::showChangedRows()
{
    notify([](DatasetListener& l) { l.allRowsChanged(); });
}

bool Query::locate(std::string_view fieldName, std::string_view value, LocateOptions options)
{
    checkActive();
    postOrCancel();
    const Field& f = fieldByName(fieldName);
    if (m_slots.empty() || f.column() < 0)
        return false;
    const auto column = static_cast<std::size_t>(f.column());

    std::function<bool(const CellView&)> matches;
    if (isInteger(f.kind())) {
        const auto wanted = parseInteger<long long>(value);
        if (!wanted)
            return false;
        matches
            = [wanted](const CellView& cell) { return !cell.null && parseInteger<long long>(cell.text()) == wanted; };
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
            setCursor(row);
            return true;
        }
    }
    return false;
}

// --- Reading -----------------------------------------------------------------------------------

CellView Query::cellAt(std::size_t row, std::size_t column) const
{
    if (row == m_cursor && isEditing())
        return cellOf(m_buffer, column);
    const Slot& slot = m_slots[row];
    if (slot.change)
        return cellOf(slot.change->values(), column);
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
    if (!isEditing())
        fail("Dataset not in edit or insert mode");
    if (column < 0)
        return;
    m_buffer[static_cast<std::size_t>(column)] = std::move(value);
    m_modified = true;
    const std::size_t row = m_cursor;
    notify([&](DatasetListener& l) { l.rowChanged(row); });
    if (!m_settingDefaults)
        tellEdit();
}

} // namespace kalvet
