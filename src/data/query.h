#pragma once

#include "data/date_format.h"
#include "data/field.h"
#include "data/field_def.h"
#include "data/row_store.h"
#include "data/sql_placeholders.h"
#include "data/statement.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kalvet {

class Transaction;

enum class DatasetState { Inactive, Browse, Edit, Insert };
enum class RowStatus { Unchanged, Modified, Inserted };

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

/// A statement's rows held on the client, with a cursor, fields, in-place editing and a cache of
/// changes that is written back by the query's insert, update and delete statements.
///
/// Opening connects and begins the transaction when needed. Closing drops the rows and every
/// change not yet applied. Applying runs the cached changes in the order the rows were first
/// changed; when one fails, the transaction is rolled back and the cache kept whole, so that the
/// next apply writes every change exactly once.
class Query {
public:
    struct Param {
        std::string name;
        ParamValue value;
    };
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
    /// the table, found by the key field, before writing anything (see applyUpdates).
    void setConflictCheck(std::string tableName, std::string keyField);
    /// Run once for every new row, after it is set up in insert state.
    void setAfterInsert(std::function<void(Query&)> handler) { m_afterInsert = std::move(handler); }
    void setDateFormat(ShortDateFormat format) { m_dateFormat = std::move(format); }
    const ShortDateFormat& dateFormat() const { return m_dateFormat; }
    void addListener(DatasetListener* listener);
    void removeListener(DatasetListener* listener);

    // --- Open and close --------------------------------------------------------------------
    void open();
    void close();
    bool active() const { return m_state != DatasetState::Inactive; }
    DatasetState state() const { return m_state; }

    // --- Navigation (a move first posts a modified row, or cancels an unmodified one) ---------
    std::size_t recordCount() const { return m_slots.size(); }
    bool isEmpty() const { return m_slots.empty(); }
    /// Index of the current row; 0 when there are no rows.
    std::size_t recNo() const { return m_cursor; }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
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
    bool modified() const { return m_modified; }
    RowStatus rowStatus(std::size_t row) const;

    // --- Cached changes --------------------------------------------------------------------
    std::size_t pendingChangeCount() const;
    /// Writes the cached changes in the active transaction. With a conflict check set, the rows
    /// to update or delete are first read again in one locking read and compared exactly with
    /// the values this query read: a row changed there only in columns not changed here is
    /// written merged (the changes here over the server's current row); the same column changed
    /// on both sides to different values, an update of a row deleted there or a deletion of a row
    /// changed there rolls back and throws SaveConflictError, keeping every change. The server's
    /// rows shown by that error count as seen: the next apply writes over them unless they
    /// changed again. A row deleted on both sides is no conflict.
    void applyUpdates();
    /// The values (one per result column) of the change whose statement failed in the last
    /// apply, so that the failure can name the row; nullptr when the last apply failed elsewhere
    /// or did not fail.
    const RecordValues* refusedChangeValues() const { return m_refusedChange ? &*m_refusedChange : nullptr; }

    /// Makes the first row whose field equals value current. Text fields honour the options;
    /// integer fields compare numbers exactly.
    bool locate(std::string_view fieldName, std::string_view value, LocateOptions options = {});

    // --- Reading rows without moving the cursor (for views and exports) ---------------------
    CellView cellAt(std::size_t row, std::size_t column) const;
    /// The text form of a field's value in any row, without copying texts: a view of the stored
    /// value, or of scratch when the value had to be converted (numbers and dates). Valid until
    /// the next change of the query or of scratch.
    std::string_view textViewAt(std::size_t row, const Field& field, std::string& scratch) const;

    // --- Called by the transaction ---------------------------------------------------------
    void closeAfterCommit() { close(); }
    void transactionRolledBack();
    /// After a commit whose answer was lost, read on a new connection inside a transaction:
    /// whether the changes this query applied in it are in the table (inserted keys present;
    /// otherwise updated rows holding what was written and deleted rows gone).
    enum class AppliedOutcome { NothingApplied, Committed, NotCommitted };
    AppliedOutcome appliedChangesOutcome();

private:
    friend class Field;

    struct Change {
        enum class Kind { Insert, Update, Delete } kind;
        RecordValues values;          ///< current values (for a deletion: as deleted)
        StoredRow original = nullptr; ///< the row as fetched, for OLD_ placeholders
        bool applied = false;
        bool dropped = false;         ///< inserted and deleted again before applying
        /// The server's row as a refused apply showed it (Row), or that it was gone (Deleted).
        enum class Seen { Nothing, Row, Deleted } seen = Seen::Nothing;
        RecordValues seenValues;
        /// How the last apply wrote it: the statement, the merged values when not its own, the
        /// key the server gave an inserted row.
        Kind written = Kind::Update;
        std::optional<RecordValues> writtenMerge;
        unsigned long long insertedKey = 0;
    };
    /// One statement an apply runs: the change, the statement kind, and the values when they
    /// differ from the change's own (a merge with the server's row).
    struct Write {
        Change* change;
        Change::Kind kind;
        std::optional<RecordValues> merged;
    };
    struct Slot {
        StoredRow stored = nullptr;
        Change* change = nullptr;
    };

    [[noreturn]] void fail(const std::string& message) const;
    void checkActive() const;
    void checkBrowseMode();
    /// Ends a pending edit of the current row (post or cancel); returns target, a row index, as
    /// it stands afterwards.
    std::size_t leaveCurrentRow(std::size_t target);
    void bindFields(const std::vector<ResultColumn>& columns);
    RecordValues valuesOf(const Slot& slot) const;
    Change* addChange(Change::Kind kind, RecordValues values, StoredRow original);
    void insertRowAt(std::size_t position);
    void removeSlot(std::size_t row);
    /// Back to browse state: the edit buffer dropped; listeners told.
    void endEdit();
    void setCursor(std::size_t row, bool bof, bool eof);
    CellView currentCell(int column) const;
    void writeCurrent(int column, std::optional<std::string> value);
    /// Where each placeholder of a write statement takes its value: a result column, as the row
    /// is now or (OLD_ names) as it was fetched.
    struct MarkerSource {
        std::size_t column;
        bool original;
    };
    std::vector<MarkerSource> markerSources(const PlaceholderStatement& statement);
    std::vector<BindValue> statementValues(const std::vector<MarkerSource>& sources, const Change& change,
                                           const RecordValues& values) const;
    /// The statements to run for the pending changes, after checking the rows to update or
    /// delete against the server; throws SaveConflictError (nothing written) on a conflict.
    std::vector<Write> planWrites();
    /// The server's current rows of the checked table, by key text.
    struct ServerRows {
        std::vector<SelectResult> results;
        std::unordered_map<std::string_view, StoredRow> byKey;
        std::vector<std::size_t> column; ///< the result column of each of this query's columns
        CellView cell(StoredRow row, std::size_t c) const { return results.front().rows.cell(row, column[c]); }
        StoredRow find(std::string_view key) const;
    };
    /// Reads the rows of the given keys in one statement per few thousand keys, with the lock
    /// clause after the condition.
    ServerRows readServerRows(const std::vector<std::string>& keys, std::string_view lockClause);
    std::size_t checkKeyColumn();
    /// Checks and writes the pending changes; rolls back and throws on a failure. wrote tells
    /// whether a write statement was sent.
    void writeChanges(bool& wrote);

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

    std::vector<FieldDef> m_persistentDefs;
    std::vector<std::unique_ptr<Field>> m_fields;

    PlaceholderStatement m_insertStatement, m_updateStatement, m_deleteStatement;
    std::string m_checkTable, m_checkKey;
    std::function<void(Query&)> m_afterInsert;
    ShortDateFormat m_dateFormat;
    std::vector<DatasetListener*> m_listeners;

    DatasetState m_state = DatasetState::Inactive;
    std::vector<ResultColumn> m_columns;
    RowStore m_store;
    std::vector<Slot> m_slots;
    std::vector<std::unique_ptr<Change>> m_changes; ///< in the order the rows were first changed
    std::size_t m_cursor = 0;
    bool m_bof = true;
    bool m_eof = true;
    RecordValues m_buffer; ///< the current row while in edit or insert state
    bool m_modified = false;
    std::optional<RecordValues> m_refusedChange;
};

} // namespace kalvet
