#pragma once

#include "data/dataset/date_format.h"

#include <optional>
#include <string>
#include <vector>

namespace kalvet {

class Query;

/// Which branches the operator ticked in the "Открыть" row of the window.
struct BranchTicks {
    bool so1 = true; ///< "СО-1"
    bool so2 = true; ///< "СО-2"
    bool sho = true; ///< "ШО"
    friend bool operator==(const BranchTicks&, const BranchTicks&) = default;
};

/// Which rows the grid shows, as the operator chose them: values, never a statement. What a
/// journal of unsaved work keeps of the selection its work was made in, and opens again.
struct GridSelection {
    enum class Kind {
        Register, ///< the whole register, sorted by full name (the grid's statement before any choice)
        Branches, ///< "Открыть": the ticked branches, sorted by full name
        Search,   ///< "Поиск по ФИО": the names that begin with a text
        Filter,   ///< the column filter: the rows whose column holds one of the ticked values
    };
    Kind kind = Kind::Register;
    BranchTicks branches;
    std::string searchText;
    std::string filterColumn;
    /// As the filter panel lists them (text forms, dates in the operator's format); nothing for NULL.
    std::vector<std::optional<std::string>> filterValues;

    friend bool operator==(const GridSelection&, const GridSelection&) = default;
};

/// Closes the grid query and opens it on the selection, with the program's own statements, as
/// "Открыть", the search box and the filter panel do: every value is bound, never part of the
/// statement, and a filter's column must be one of the register's. Throws as they do.
void openSelection(Query& grid, const GridSelection& selection, const ShortDateFormat& format);

} // namespace kalvet
