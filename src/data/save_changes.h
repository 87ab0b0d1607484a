#pragma once

namespace kalvet {

class Query;
class Transaction;

/// "Записать изменения": remembers the current row's key (its low 32 bits, 0 for a new row),
/// applies the cached changes, commits, reopens the query with its statement and parameters and
/// returns to the remembered row, or stays on the first row when it is gone.
void saveChanges(Query& grid, Transaction& transaction);

} // namespace kalvet
