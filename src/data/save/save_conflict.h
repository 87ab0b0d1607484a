#pragma once

#include "data/session/error.h"
#include "data/session/row_store.h"
#include "data/session/statement.h"

#include <string>
#include <vector>

namespace kalvet {

/// One row that a save did not write because another session changed or deleted it since this
/// grid read it.
struct RowConflict {
    enum class Kind {
        ChangedOnBothSides, ///< the same columns changed here and there, to different values
        UpdateOfDeletedRow, ///< changed here, deleted there
        DeleteOfChangedRow, ///< deleted here, changed there
    };
    Kind kind = Kind::ChangedOnBothSides;
    /// The row as the register holds it now; empty when it was deleted.
    RecordValues registerValues;
    /// The row as this grid holds it (for a deletion: as it was deleted).
    RecordValues operatorValues;
    /// The result columns to show: those in conflict; for an update of a deleted row the ones
    /// changed here; for a deletion the ones changed there.
    std::vector<std::size_t> columns;
};

/// A save refused before anything was written: the rows that conflict, with the result's
/// columns to name them. Every cached change is kept.
class SaveConflictError : public SaveRefusedError {
public:
    SaveConflictError(const std::string& message, std::vector<ResultColumn> columns, std::vector<RowConflict> rows)
        : SaveRefusedError(ErrorCategory::Conflict, message), m_columns(std::move(columns)), m_rows(std::move(rows))
    {}

    const std::vector<ResultColumn>& columns() const { return m_columns; }
    const std::vector<RowConflict>& rows() const { return m_rows; }

private:
    std::vector<ResultColumn> m_columns;
    std::vector<RowConflict> m_rows;
};

} // namespace kalvet
