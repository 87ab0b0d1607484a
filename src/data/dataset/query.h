#pragma once

#include "data/dataset/change_cache.h"
#include "data/dataset/date_format.h"
#include "data/dataset/field.h"
#include "data/dataset/grid_selection.h"
#include "data/session/field_def.h"
#include "data/session/row_store.h"
#include "data/session/sql_placeholders.h"
#include "data/session/statement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

class Transaction;

enum class DatasetState { Inactive, Browse, Edit, Insert };

/// How locate compares texts; numbers are always compared exactly.
struct LocateOptions {
    bool caseInsensitive = false;
    bool partialKey = false;
};

/// Told about every change of a query, so that a view can follow it. Rows are indexes in the
/// query's current order.
class DatasetListener {
public:
    virtual ~DatasetListener() = default;
    virtual void datasetAboutToReset() {}
    virtual void datasetReset() {}
    virtual void rowAboutToBeInserted(std::size_t /*row*/) {}
    virtual void rowInserted(std::size_t /*row*/) {}
    virtual void rowAboutToBeRemoved(std::size_t /*row*/) {}
    virtual void rowRemoved(std::size_t /*row*/) {}
    virtual void rowChanged(std::size_t /*row*/) {}
    virtual void allRowsChanged() {}
    virtual void cursorMoved() {}
    virtual void stateChanged() {}
};

/// A statement's rows held on the client, with a cursor, fields and in-place editing; the rows
/// changed are kept in a ChangeCache, written back by the query's insert, update and delete
/// statements.
///
/// A query reads in the transaction it is made with: opening connects and begins the transaction
/// when needed. Closing drops the rows and every change not yet saved. A save (see Save) writes
/// the cached changes in the order the rows were first changed.
class Query final : private CurrentRecord {
public:
    using Param = QueryParam;
    Query(std::string name, Transaction& transaction);
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    const std::string& name() const { return m_name; }

    // --- Statement -------------------------------------------------------------------------
    /// Replaces the statement (only while closed); its `:NAME` placeholders become the
    /// parameters, all NULL until set.
    void setSql(std::string sql);
    const std::string& sql() const { return m_sql; }
    const std::vector<Param>& params() const { return m_params; }
    void setParam(std::string_view name, ParamValue value);
    /// What the statement selects, as the operator chose it (set after the statement, which makes
    /// it the whole register): told at every open to the listener of the work (see
    /// setWorkListener).
    void setSelection(GridSelection selection) { m_selection = std::move(selection); }
    const GridSelection& selection() const { return m_selection; }

    // --- Fields ----------------------------------------------------------------------------
    /// Persistent fields, bound to the result's columns by name at every open. Without them
    /// the fields are made from each result.
    void setFieldDefs(std::vector<FieldDef> defs);
    std::size_t fieldCount() const { return m_fields.size(); }
    Field& field(std::size_t index) { return *m_fields[index]; }
    const Field& field(std::size_t index) const { return *m_fields[index]; }
    Field& fieldByName(std::string_view name);
    Field* findField(std::string_view name);
    /// The field bound to a 1-based result position; nullptr when none is.
    Field* fieldByPosition(int position);

    // --- Settings --------------------------------------------------------------------------
    void setUpdateStatements(std::string insertSql, std::string updateSql, std::string deleteSql);
    /// Makes every apply check its updated and deleted rows against the server's current rows of
    /// the table, found by the key field, before writing anything (see Save).
    void setConflictCheck(std::string tableName, std::string keyField);
    /// Run once for every new row, after it is set up in insert state.
    void setAfterInsert(std::function<void(Query&)> handler) { m_afterInsert = std::move(handler); }
    void setDateFormat(ShortDateFormat format) { m_dateFormat = std::move(format); }
    const ShortDateFormat& dateFormat() const override { return m_dateFormat; }
    void addListener(DatasetListener* listener);
    void removeListener(DatasetListener* listener);

    // --- Open and close --------------------------------------------------------------------
    void open();
    /// Drops the rows and every change not yet saved. Refused (DbError) while a save whose
    /// COMMIT answer was lost is undecided: its changes stay until it is decided or let go.
    void close();
    bool active() const { return m_state != DatasetState::Inactive; }
    DatasetState state() const { return m_state; }

    // --- Navigation (a move first posts a modified row, or cancels an unmodified one) ---------
    std::size_t recordCount() const { return m_slots.size(); }
    bool isEmpty() const { return m_slots.empty(); }
    /// Index of the current row; 0 when there are no rows.
    std::size_t recNo() const { return m_cursor; }
    void first();
    void last();
    void moveTo(std::size_t row);

    // --- Editing ---------------------------------------------------------------------------
    void edit();
    /// A new row before the current one / after the last one.
    void insert();
    void append();
    /// Checks the required fields and puts the row into the cache.
    void post();
    void cancel();
    void deleteCurrent();
    /// A new row after the last one with the given values (one per result column), pending as a
    /// new row is once posted, and made the current row: a deleted person brought back. Its
    /// insert tells the history of changes the key of the deleted row (restoredFrom).
    void appendRestored(RecordValues values, std::string restoredFrom);
    bool modified() const { return m_modified; }
    /// The current row is being edited or inserted.
    bool isEditing() const { return m_state == DatasetState::Edit || m_state == DatasetState::Insert; }

    // --- Cached changes --------------------------------------------------------------------
    std::size_t pendingChangeCount() const;
    /// True after a save whose COMMIT was sent and never answered, until it is decided by its mark
    /// or let go: its changes are neither pending nor saved meanwhile.
    bool saveUndecided() const { return !m_changes.undecidedMark().empty(); }
    /// The changes not yet saved, for the save that writes them.
    ChangeCache& changes() { return m_changes; }
    const ChangeCache& changes() const { return m_changes; }
    /// Ends a pending edit of the current row: posts it when modified (a refused post throws),
    /// cancels it otherwise. Refuses a closed query.
    void finishEdit();
    /// Checks the rows of the changes to be saved by the rules a typed row follows (see
    /// checkStoredValue): a row made from a journal or the history gets the refusal a typed one
    /// would, and becomes the current row. Refuses a closed query.
    void checkPendingRows();
    /// Tells the views that rows with cached changes may show other values: a save gave new rows
    /// their keys, or took them back.
    void showChangedRows();
    /// Who is told of the selection and of each move of the unsaved work (a journal); none by
    /// default.
    void setWorkListener(WorkListener* listener) { m_changes.setListener(listener); }
    /// Puts changes kept from an earlier run back on the rows just opened, found by their keys,
    /// made again by the moves that made them (see ChangeCache::replay): a changed row shows its
    /// changes, a deleted one is gone, a new one (or a changed row the selection no longer shows)
    /// comes after the last row. The changes a save applied with the undecided mark stay applied
    /// until that save is decided. Only with no changes cached.
    void restoreChanges(const std::vector<KeptChange>& changes, std::string undecidedMark);

    /// Makes the first row whose field equals value current. Text fields honour the options;
    /// integer fields compare numbers exactly.
    bool locate(std::string_view fieldName, std::string_view value, LocateOptions options = {});

    /// The columns of the open result, in result order.
    const std::vector<ResultColumn>& columns() const { return m_columns; }

    // --- Reading rows without moving the cursor (for views and exports) ---------------------
    CellView cellAt(std::size_t row, std::size_t column) const;
    /// The text form of a field's value in any row, without copying texts: a view of the stored
    /// value, or of scratch when the value had to be converted (numbers and dates). Valid until
    /// the next change of the query or of scratch.
    std::string_view textViewAt(std::size_t row, const Field& field, std::string& scratch) const;

private:
    using Change = ChangeCache::Change;
    struct Slot {
        StoredRow stored = nullptr;
        Change* change = nullptr;
    };

    [[noreturn]] void fail(const std::string& message) const;
    void checkActive() const;
    /// Ends an edit or insert of the current row: posts it when modified (a refused post throws),
    /// cancels it otherwise; nothing in browse state.
    void postOrCancel();
    /// Ends a pending edit of the current row (post or cancel); returns target, a row index, as
    /// it stands afterwards.
    std::size_t leaveCurrentRow(std::size_t target);
    void bindFields(const std::vector<ResultColumn>& columns);
    RecordValues valuesOf(const Slot& slot) const;
    void insertRowAt(std::size_t position);
    void removeSlot(std::size_t row);
    /// Back to browse state: the edit buffer dropped; listeners told.
    void endEdit();
    void setCursor(std::size_t row);
    CellView currentCell(int column) const override;
    /// The row being edited or inserted as the change cache's listener keeps it, when it has
    /// changes not yet posted.
    std::optional<EditedRow> editedRow() const;
    /// Tells the change cache how the row being edited stands now.
    void tellEdit();
    void writeCurrent(int column, std::optional<std::string> value) override;

    template <typename F>
    void notify(F&& f)
    {
        for (DatasetListener* listener : m_listeners)
            f(*listener);
    }

    std::string m_name;
    Transaction& m_transaction;

    std::string m_sql;
    PlaceholderStatement m_statement;
    std::vector<Param> m_params;
    GridSelection m_selection;

    std::vector<FieldDef> m_persistentDefs;
    std::vector<std::unique_ptr<Field>> m_fields;

    std::function<void(Query&)> m_afterInsert;
    ShortDateFormat m_dateFormat;
    std::vector<DatasetListener*> m_listeners;

    DatasetState m_state = DatasetState::Inactive;
    std::vector<ResultColumn> m_columns;
    RowStore m_store;
    std::vector<Slot> m_slots;
    ChangeCache m_changes;
    std::size_t m_cursor = 0;
    RecordValues m_buffer; ///< the current row while in edit or insert state
    bool m_modified = false;
    bool m_settingDefaults = false; ///< a new row's defaults are written: one step, told at the end
};

} // namespace kalvet
