#include "data/dataset/column_filter.h"

#include "data/dataset/query.h"
#include "data/dataset/register_table.h"
#include "data/session/error.h"
#include "data/session/sql_text.h"

namespace kalvet {

namespace {

const FieldDef& registerField(const std::string& name)
{
    for (const FieldDef& f : register_table::fields())
        if (f.name == name)
            return f;
    throw DbError(ErrorCategory::Dataset, "\"" + name + "\" is not a column of the register");
}

// A quoted literal for the displayed copy of the statement only; it is never run.
std::string quotedForDisplay(const std::string& value)
{
    std::string out = "'";
    for (char c : value) {
        if (c == '\'' || c == '\\')
            out += c;
        out += c;
    }
    return out + "'";
}

} // namespace

const std::string& checkedRegisterColumn(const std::string& name)
{
    return registerField(name).name;
}

std::size_t distinctColumnValues(Query& lookUp, const Query& grid, const std::string& column,
                                 const std::function<void(std::size_t count, std::string_view value, bool null)>& add)
{
    const std::string& name = checkedRegisterColumn(column);
    // Sorted by the server in the column's order: a GROUP BY alone is not (MySQL 8.0).
    lookUp.setSql("select t." + quotedName(name) + " from (" + grid.sql() + ") t group by t." + quotedName(name)
                  + " order by t." + quotedName(name));
    for (const Query::Param& p : grid.params())
        lookUp.setParam(p.name, p.value);
    lookUp.open();

    const std::size_t count = lookUp.recordCount();
    const Field& field = lookUp.fieldByName(name);
    std::string scratch;
    const auto resultColumn = static_cast<std::size_t>(field.column());
    for (std::size_t row = 0; row < count; ++row)
        add(count, lookUp.textViewAt(row, field, scratch), lookUp.cellAt(row, resultColumn).null);
    lookUp.close();
    return count;
}

ColumnFilter buildColumnFilter(const std::string& column, const std::vector<std::optional<std::string>>& tickedValues,
                               const ShortDateFormat& format)
{
    const FieldDef& field = registerField(column);
    const bool isDate = field.kind == FieldKind::Date;
    ColumnFilter filter;
    filter.selection.kind = GridSelection::Kind::Filter;
    filter.selection.filterColumn = column;
    filter.selection.filterValues = tickedValues;
    std::string markers, shown;
    bool withNull = false;
    for (const std::optional<std::string>& value : tickedValues) {
        if (!value) {
            withNull = true;
            continue;
        }
        const std::string name = "V" + std::to_string(filter.params.size() + 1);
        const std::string& text = *value;
        markers += (markers.empty() ? ":" : ", :") + name;
        shown += (shown.empty() ? "" : ", ") + quotedForDisplay(text);
        if (!isDate) {
            filter.params.emplace_back(name, text);
        } else if (text.empty()) {
            // No date is the empty text; bound as text the server would read it as the zero date.
            filter.params.emplace_back(name, std::monostate{});
        } else {
            try {
                filter.params.emplace_back(name, parseShortDate(text, format));
            } catch (const ConversionError&) {
                // Listed as stored, as a zero date is: the server compares that text as it is.
                filter.params.emplace_back(name, text);
            }
        }
    }
    // The item for no value matches NULL, which "in (...)" never does.
    const std::string head = register_table::selectAll("where ");
    const std::string in = quotedName(field.name) + " in (";
    const std::string isNull = quotedName(field.name) + " is null";
    if (withNull && filter.params.empty()) {
        filter.sql = filter.displayText = head + isNull;
    } else {
        const std::string orNull = withNull ? " or " + isNull : "";
        filter.sql = head + in + markers + ")" + orNull;
        filter.displayText = head + in + shown + ")" + orNull;
    }
    return filter;
}

void applyColumnFilter(Query& grid, const ColumnFilter& filter)
{
    grid.close();
    grid.setSql(filter.sql);
    for (const auto& [name, value] : filter.params)
        grid.setParam(name, value);
    grid.setSelection(filter.selection);
    grid.open();
}

} // namespace kalvet
