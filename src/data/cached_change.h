#pragma once

#include "data/row_store.h"

#include <cstdint>
#include <optional>

namespace kalvet {

/// One changed row of a query, from the operator's edit until it is saved.
struct CachedChange {
    enum class Kind { Insert, Update, Delete };
    enum class State {
        Pending, ///< to be written by the next apply
        Applied, ///< written in the open transaction, or in a commit whose answer was lost
        Saved,   ///< in a commit found made after its answer was lost
        Dropped, ///< inserted and deleted again before it was written
    };

    Kind kind = Kind::Update;
    State state = State::Pending;
    /// Names the change for as long as the program keeps it (and in its journal).
    std::uint64_t id = 0;
    RecordValues values;          ///< current values (for a deletion: as deleted)
    StoredRow original = nullptr; ///< the row as fetched
    /// The row as a save found made wrote it: what the next change of the row is compared with
    /// and written over, instead of the row as fetched.
    std::optional<RecordValues> base;

    /// Changed or deleted by the operator after it was applied in a commit whose answer was lost.
    bool changedSinceApplied = false;
    bool deletedSinceApplied = false;

    /// The server's row as a refused apply showed it (Row), or that it was gone (Deleted).
    enum class Seen { Nothing, Row, Deleted } seen = Seen::Nothing;
    RecordValues seenValues;

    /// What the last apply wrote: the values when they were not its own (a merge, or its values
    /// before it was changed again), and for a new row the key the server gave it and the key it
    /// had before.
    std::optional<RecordValues> writtenValues;
    bool keyGiven = false;
    std::optional<std::string> keyBefore;

    /// A new row that brings back a deleted person: the deleted row's key, which its insert
    /// tells the history of changes.
    std::optional<std::string> restoredFrom;

    bool pending() const { return state == State::Pending; }
    /// Saved, or dropped: nothing of it is left to write or to decide.
    bool gone() const { return state == State::Saved || state == State::Dropped; }
    const RecordValues& valuesWritten() const { return writtenValues ? *writtenValues : values; }
    /// Keeps what the last apply wrote before the values change again.
    void keepWrittenValues()
    {
        if (!writtenValues)
            writtenValues = values;
    }
};

/// A column of the row a change is compared with and written over: as a confirmed save wrote it,
/// or as fetched; NULL for a new row.
inline CellView referenceCell(const RowStore& store, const CachedChange& change, std::size_t column)
{
    if (change.base)
        return cellOf(*change.base, column);
    return change.original ? store.cell(change.original, column) : CellView{};
}

inline bool hasReference(const CachedChange& change)
{
    return change.base || change.original;
}

} // namespace kalvet
