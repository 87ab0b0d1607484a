#include "data/save/save_changes.h"

#include "data/dataset/field.h"
#include "data/dataset/query.h"
#include "data/dataset/register_table.h"
#include "data/save/save.h"

#include <string>

namespace kalvet {

std::string saveChanges(Query& grid, Transaction& transaction, const ColumnTitles& titles)
{
    const std::int32_t key = grid.fieldByName(register_table::kKeyField).asInt32();
    grid.finishEdit();
    // Rows not typed here (brought back from a journal, restored from the history) are held to the
    // rules typed ones follow.
    grid.checkPendingRows();
    std::string notices;
    try {
        notices = Save(grid.changes(), transaction, {titles, grid.dateFormat()}).run();
    } catch (...) {
        // New rows may have lost the keys the save gave them.
        grid.showChangedRows();
        throw;
    }
    // Written: a failure to read the register again is told apart, and no reason to write again.
    try {
        grid.close();
        grid.open();
        grid.locate(register_table::kKeyField, std::to_string(key), LocateOptions{true, true});
    } catch (const DbError& error) {
        save_messages::appendNotice(notices, save_messages::reopenFailed(error.what()));
    }
    return notices;
}

UnconfirmedSave settleUnconfirmedSave(Query& grid, Transaction& transaction)
{
    Save save(grid.changes(), transaction);
    try {
        switch (save.decideEarlierSave()) {
        case Save::Decision::NoneInDoubt: return UnconfirmedSave::None;
        case Save::Decision::Written: grid.showChangedRows(); return UnconfirmedSave::FoundWritten;
        case Save::Decision::NotWritten: grid.showChangedRows(); return UnconfirmedSave::FoundNotWritten;
        }
    } catch (const SaveRefusedError&) {}
    return UnconfirmedSave::StillUnknown;
}

void abandonUnconfirmedSave(Query& grid, Transaction& transaction)
{
    Save(grid.changes(), transaction).abandonEarlierSave();
    grid.showChangedRows();
}

} // namespace kalvet
