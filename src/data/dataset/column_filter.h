#pragma once

#include "data/dataset/date_format.h"
#include "data/dataset/grid_selection.h"
#include "data/session/statement.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kalvet {

class Query;

/// Throws unless name is one of the register's column names: only those ever enter a statement.
const std::string& checkedRegisterColumn(const std::string& name);

/// The distinct values of a column among the rows the grid query's current statement selects
/// (taken whole as a derived table, its parameter values carried over), each in its text form,
/// in the order the server delivers them; NULL and the empty text both read as the empty text,
/// and null tells them apart. Runs on the look-up query and leaves it closed; hands each value to
/// add (the view lasts for the call) after the statement has succeeded, and returns how many there
/// were.
std::size_t distinctColumnValues(Query& lookUp, const Query& grid, const std::string& column,
                                 const std::function<void(std::size_t count, std::string_view value, bool null)>& add);

/// The filter over the whole register: every row whose column holds one of the ticked values.
struct ColumnFilter {
    std::string sql;         ///< with one :Vn placeholder per value
    GridSelection selection; ///< the column and the values ticked
    std::vector<std::pair<std::string, ParamValue>> params;
    std::string displayText; ///< the statement with the values written in, for reading
};

/// Builds the filter; a ticked value without text (std::nullopt) stands for NULL and matches the
/// rows that have no value in the column (`is null`), while the empty text matches the empty text
/// only. Values of a date column are read back from their short date form and bound as dates, so
/// that they compare with the column as dates (a value listed as stored, such as a zero date, goes
/// as its text; the empty text matches no date).
ColumnFilter buildColumnFilter(const std::string& column, const std::vector<std::optional<std::string>>& tickedValues,
                               const ShortDateFormat& format);

/// Closes the grid query and opens it on the filter.
void applyColumnFilter(Query& grid, const ColumnFilter& filter);

} // namespace kalvet
