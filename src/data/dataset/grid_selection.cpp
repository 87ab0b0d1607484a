#include "data/dataset/grid_selection.h"

#include "data/dataset/column_filter.h"
#include "data/dataset/query.h"
#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"

namespace kalvet {

void openSelection(Query& grid, const GridSelection& selection, const ShortDateFormat& format)
{
    switch (selection.kind) {
    case GridSelection::Kind::Branches: selectBranches(grid, selection.branches); return;
    case GridSelection::Kind::Search: searchFullName(grid, selection.searchText); return;
    case GridSelection::Kind::Filter:
        applyColumnFilter(grid, buildColumnFilter(selection.filterColumn, selection.filterValues, format));
        return;
    case GridSelection::Kind::Register: break;
    }
    grid.close();
    grid.setSql(register_table::designSelect());
    grid.open();
}

} // namespace kalvet
