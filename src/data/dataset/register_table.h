#pragma once

#include "data/dataset/date_format.h"
#include "data/session/field_def.h"

#include <string>
#include <vector>

namespace kalvet {

class Query;

/// The register table `spisok`: its 44 columns in table order (the key `PR_KEY` first), the
/// statements that read and write it, and the values a new row starts with. The only place that
/// names the table.
namespace register_table {

inline constexpr const char* kTableName = "spisok";
/// The key, the first column of every row: the server gives it to a new row.
inline constexpr const char* kKeyField = "PR_KEY";
/// The person's full name: what names a row to the operator, and what the register is sorted and
/// searched by.
inline constexpr const char* kFullNameField = "FIO";
/// The table a save's commit leaves its mark in (see Transaction).
inline constexpr const char* kCommitMarksTable = "kalvet_saves";

/// The 44 fields in table order, with kinds, text sizes and the Required setting.
const std::vector<FieldDef>& fields();

/// The 43 columns after the key, in table order: the grid's columns.
std::vector<std::string> dataColumnNames();

/// Every column of the register's rows, narrowed and ordered by rest ("where …", "order by …").
std::string selectAll(const std::string& rest);

/// The statement the grid query holds before any selection: every row, ordered by full name.
std::string designSelect();

std::string insertStatement();
std::string updateStatement();
std::string deleteStatement();

/// Sets up a query as the register's grid query: fields, statements, the check of other
/// sessions' changes at save, the design selection.
void configure(Query& query);

/// New-row defaults: every field from result position 2 on gets "?", else 1, else the date
/// "1.1.2001" read with the operator's format; a field that takes none of them stays as it is.
void applyNewRowDefaults(Query& query, const ShortDateFormat& format);

} // namespace register_table

} // namespace kalvet
