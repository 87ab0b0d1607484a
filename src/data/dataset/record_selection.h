#pragma once

#include "data/dataset/grid_selection.h"

#include <string>
#include <string_view>

namespace kalvet {

class Query;

/// The condition of the branch selection: empty with no tick, `where `filial`="СО-1" ` for one
/// code, `where `filial` in ("СО-1","ШО") ` for several. The codes are fixed texts of the program.
std::string BranchFilterClause(const BranchTicks& ticks);

/// Every column of the register's rows in the ticked branches (the clause above), ordered by FIO.
std::string branchSelectionStatement(const BranchTicks& ticks);

/// The full-name search: every column of the rows whose FIO matches the pattern in the parameter
/// FIO, with '!' as the pattern's escape character.
std::string fullNameSearchStatement();

/// The search pattern for names that begin with exactly `typedText`: its '%' and '_' (which a
/// pattern would take for "any characters" and "any one character") and the escape character '!'
/// are escaped, then "%" is appended. A prefix pattern keeps the index on FIO usable.
std::string fullNameSearchPattern(std::string_view typedText);

/// Closes the query and opens it on the branch selection.
void selectBranches(Query& query, const BranchTicks& ticks);

/// Closes the query and opens it on the full-name search for the given beginning of a name.
void searchFullName(Query& query, const std::string& typedText);

} // namespace kalvet
