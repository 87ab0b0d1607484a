#pragma once

#include "data/session/row_store.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kalvet {

/// What a change of a row holds, as plain values: its kind and state, its values, and what a save
/// did with it. The change cache keeps one in every CachedChange; a journal keeps a copy of it.
struct ChangeRecord {
    enum class Kind { Insert, Update, Delete };
    enum class State {
        Pending, ///< to be written by the next save
        Applied, ///< written in the open transaction, or in a commit whose answer was lost
        Saved,   ///< in a commit found made after its answer was lost
        Dropped, ///< inserted and deleted again before it was written
    };

    Kind kind = Kind::Update;
    State state = State::Pending;
    RecordValues values; ///< current values (for a deletion: as deleted)
    /// What the last save wrote: the values when they were not its own (a merge, or its values
    /// before it was changed again); with the key the server gave a new row.
    std::optional<RecordValues> writtenValues;
    /// A new row given its key by a save (in values), and the key it had before.
    bool keyGiven = false;
    std::optional<std::string> keyBefore;
    /// Changed or deleted by the operator after it was applied in a commit whose answer was lost.
    bool changedSinceApplied = false;
    bool deletedSinceApplied = false;
    /// A new row that brings back a deleted person: the deleted row's key, which its insert
    /// tells the history of changes.
    std::optional<std::string> restoredFrom;

    bool pending() const { return state == State::Pending; }
    /// Saved, or dropped: nothing of it is left to write or to decide.
    bool gone() const { return state == State::Saved || state == State::Dropped; }
    const RecordValues& valuesWritten() const { return writtenValues ? *writtenValues : values; }

    /// The operator's new values for the row: the latest count, whichever way a save that applied
    /// the change and is still undecided is decided; that save's values are kept first.
    void takeEdit(RecordValues edited);
    /// The operator deleted the row: a new row not yet written is dropped, a change becomes a
    /// deletion, and one applied by a save still undecided is deleted whichever way it is decided.
    void takeDeletion();
};

/// One changed row of a query, from the operator's edit until it is saved. Its state is moved by
/// the change cache alone (see ChangeCache); everyone else reads it.
class CachedChange {
public:
    using Kind = ChangeRecord::Kind;
    using State = ChangeRecord::State;
    /// The server's row as a refused save showed it (Row), or that it was gone (Deleted).
    enum class Seen { Nothing, Row, Deleted };

    /// Names the change for as long as the program keeps it (and in its journal).
    std::uint64_t id() const { return m_id; }
    const ChangeRecord& record() const { return m_record; }
    Kind kind() const { return m_record.kind; }
    State state() const { return m_record.state; }
    const RecordValues& values() const { return m_record.values; }
    const std::optional<RecordValues>& writtenValues() const { return m_record.writtenValues; }
    const RecordValues& valuesWritten() const { return m_record.valuesWritten(); }
    const std::optional<std::string>& restoredFrom() const { return m_record.restoredFrom; }
    bool pending() const { return m_record.pending(); }
    bool gone() const { return m_record.gone(); }

    /// The row as fetched, in the query's store; nullptr for a new row or a row given as base.
    StoredRow original() const { return m_original; }
    /// The row as a save found made wrote it: what the next change of the row is compared with
    /// and written over, instead of the row as fetched.
    const std::optional<RecordValues>& base() const { return m_base; }
    /// Whether the change is of a row the register holds (as fetched, or as a save wrote it).
    bool hasReference() const { return m_base || m_original; }
    /// A column of that row; NULL for a new row.
    CellView referenceCell(std::size_t column) const;
    /// That row whole; nothing for a new row.
    std::optional<RecordValues> referenceValues() const;

    Seen seen() const { return m_seen; }
    const RecordValues& seenValues() const { return m_seenValues; }

private:
    friend class ChangeCache;

    std::uint64_t m_id = 0;
    ChangeRecord m_record;
    StoredRow m_original = nullptr;
    const RowStore* m_store = nullptr; ///< where m_original lies
    std::optional<RecordValues> m_base;
    Seen m_seen = Seen::Nothing;
    RecordValues m_seenValues;
};

} // namespace kalvet
