#include "data/dataset/register_table.h"

#include "data/dataset/field.h"
#include "data/dataset/query.h"
#include "data/session/sql_text.h"

namespace kalvet::register_table {

const std::vector<FieldDef>& fields()
{
    using K = FieldKind;
    static const std::vector<FieldDef> defs = {
        {"PR_KEY", K::Int64, 0, false},
        {"FIO", K::Text, 70, true},
        {"POL", K::Text, 10, true},
        {"DAY_R", K::Int32, 0, true},
        {"MONTH_R", K::Int32, 0, true},
        {"YEAR_R", K::Int32, 0, true},
        {"PLACE_R", K::Text, 100, true},
        {"DAY_IN", K::Int32, 0, true},
        {"MONTH_IN", K::Int32, 0, true},
        {"YEAR_IN", K::Int32, 0, true},
        {"DEESPOSOBNOST_BEFORE", K::Text, 10, true},
        {"DOGOVOR_N", K::Text, 40, true},
        {"PASPORT", K::Text, 40, true},
        {"PASPORT_KEM", K::Text, 128, true},
        {"PASPORT_KOGDA", K::Date, 0, false},
        {"SNILS", K::Text, 40, true},
        {"LGOTY", K::Text, 40, true},
        {"INVALIDNOST", K::Text, 10, true},
        {"DEESPOSOBNOST_NOW", K::Text, 10, true},
        {"PLACE_BEFORE", K::Text, 100, true},
        {"JIL_BYT_USL", K::Text, 80, true},
        {"SEMEJNOE", K::Text, 40, true},
        {"RODSTVENNIKI", K::Text, 256, true},
        {"KOMM_RODST", K::Text, 10, true},
        {"DETI", K::Text, 100, true},
        {"KOMM_DETI", K::Text, 10, true},
        {"SOBSTVENNOST", K::Text, 10, true},
        {"SOB_DOLYA", K::Text, 40, true},
        {"SOB_SOSTOYAN", K::Text, 60, true},
        {"SOB_DATE_LAST", K::Text, 20, false},
        {"OBRAZOVANIE", K::Text, 40, true},
        {"OBR_DOC", K::Text, 60, true},
        {"SOC_PAKET", K::Text, 40, true},
        {"FILIAL", K::Text, 10, true},
        {"OTDEL", K::Text, 10, true},
        {"DETI_BEZ_POPECH", K::Text, 10, true},
        {"RESH_SUD_SIROTA", K::Text, 100, true},
        {"PODNADZOR", K::Text, 20, true},
        {"PRIKAZ_IN", K::Text, 100, true},
        {"RESH_SUD", K::Text, 100, true},
        {"RES_SUD_DATE", K::Date, 0, false},
        {"DATE_MONTH_OUT", K::Text, 20, true},
        {"YEAR_OUT", K::Text, 11, false},
        {"PRICHINA_OUT", K::Text, 40, true},
    };
    return defs;
}

std::vector<std::string> dataColumnNames()
{
    std::vector<std::string> names;
    for (std::size_t i = 1; i < fields().size(); ++i)
        names.push_back(fields()[i].name);
    return names;
}

std::string selectAll(const std::string& rest)
{
    return std::string("select * from ") + kTableName + " " + rest;
}

std::string designSelect()
{
    return selectAll(std::string("order by ") + kFullNameField);
}

namespace {

std::string quotedTableName()
{
    return quotedName(kTableName);
}

} // namespace

std::string insertStatement()
{
    std::string columns, values;
    for (const std::string& name : dataColumnNames()) {
        columns += (columns.empty() ? "" : ", ") + quotedName(name);
        values += (values.empty() ? ":" : ", :") + name;
    }
    return "INSERT INTO " + quotedTableName() + " (" + columns + ") VALUES (" + values + ")";
}

std::string updateStatement()
{
    std::string assignments;
    for (const std::string& name : dataColumnNames())
        assignments += (assignments.empty() ? "" : ", ") + quotedName(name) + "=:" + name;
    return "UPDATE " + quotedTableName() + " SET " + assignments + " WHERE " + kKeyField + "=:" + kKeyField;
}

std::string deleteStatement()
{
    return "delete from " + quotedTableName() + " where " + kKeyField + "=:" + kKeyField;
}

void configure(Query& query)
{
    query.setFieldDefs(fields());
    query.setUpdateStatements(insertStatement(), updateStatement(), deleteStatement());
    // Other operators save to the same rows: a save must not undo or revive their work unseen.
    query.setConflictCheck(kTableName, kKeyField);
    query.setSql(designSelect());
}

void applyNewRowDefaults(Query& query, const ShortDateFormat& format)
{
    const int n = static_cast<int>(query.fieldCount());
    for (int position = 2; position <= n; ++position) {
        Field* field = query.fieldByPosition(position);
        if (!field)
            continue;
        // Each field takes the first default it accepts; refusals are expected and swallowed.
        try {
            field->setAsText("?");
            continue;
        } catch (const std::exception&) {}
        try {
            field->setAsInt32(1);
            continue;
        } catch (const std::exception&) {}
        try {
            field->setAsDateTime(toDateTimeNumber(DateTime{parseShortDate("1.1.2001", format)}));
        } catch (const std::exception&) {}
    }
}

} // namespace kalvet::register_table
