#pragma once

#include "data/date_format.h"
#include "data/field_def.h"

#include <string>
#include <vector>

namespace kalvet {

class Query;

/// The register table `spisok`: its 44 columns in table order (the key `PR_KEY` first), the
/// statements that write the grid's changes back, and the values a new row starts with.
namespace registerTable {

inline constexpr const char* tableName = "spisok";
inline constexpr const char* keyField = "PR_KEY";

/// The 44 fields in table order, with kinds, text sizes and the Required setting.
const std::vector<FieldDef>& fields();

/// The 43 columns after the key, in table order: the grid's columns.
std::vector<std::string> dataColumnNames();

/// The statement the grid query holds before any selection.
inline constexpr const char* designSelect = "select * from spisok order by FIO";

std::string insertStatement();
std::string updateStatement();
std::string deleteStatement();

/// Sets up a query as the register's grid query: fields, statements, the check of other
/// sessions' changes at save, the design selection.
void configure(Query& query);

/// New-row defaults: every field from result position 2 on gets "?", else 1, else the date
/// "1.1.2001" read with the operator's format; a field that takes none of them stays as it is.
void applyNewRowDefaults(Query& query, const ShortDateFormat& format);

} // namespace registerTable

} // namespace kalvet
