#include "data/save_changes.h"

#include "data/field.h"
#include "data/query.h"
#include "data/register_table.h"
#include "data/transaction.h"

#include <string>

namespace kalvet {

void saveChanges(Query& grid, Transaction& transaction)
{
    const std::int32_t key = grid.fieldByName(registerTable::keyField).asInt32();
    grid.applyUpdates();
    transaction.commit();
    grid.close();
    grid.open();
    grid.locate(registerTable::keyField, std::to_string(key), LocateOptions{true, true});
}

} // namespace kalvet
