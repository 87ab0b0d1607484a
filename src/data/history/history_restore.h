#pragma once

#include "data/history/history_reader.h"
#include "data/session/error.h"
#include "data/session/row_store.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

class Query;

/// A restore or a value put back that cannot be done now (the register is not open, the row is
/// no longer the current one...); the message says why in the operator's words.
class RestoreRefusedError : public DbError {
public:
    explicit RestoreRefusedError(const std::string& message) : DbError(ErrorCategory::Dataset, message) {}
};

/// A deleted person's row as its deletion's entry holds it: one value per column of the grid
/// query, NULL where the entry holds none, the key empty (the server gives the row a new one).
RecordValues restoredRowValues(const Query& grid, const std::vector<HistoryValue>& deletedValues);

/// "Восстановить": the person of a deletion entry back in the grid as a new pending row after the
/// last, with every value the deleted row had, made the current row; the next save writes it and
/// its history entry says from which key it was restored. Throws RestoreRefusedError when the
/// grid query is not open.
void restoreDeletedPerson(Query& grid, const HistoryEntry& deletion, const std::vector<HistoryValue>& deletedValues);

/// "Вернуть это значение": an earlier value (in the server's text form; std::nullopt for NULL) put
/// into the column of the current row as it was stored (an empty text as an empty text, NULL as
/// NULL) as the operator's own edit, which the next save writes.
/// The current row must be the row of the given key, whose history it comes from, and the column
/// one of the grid's (RestoreRefusedError otherwise).
void putBackValue(Query& grid, std::string_view rowKey, const std::string& column,
                  const std::optional<std::string>& storedValue);

} // namespace kalvet
