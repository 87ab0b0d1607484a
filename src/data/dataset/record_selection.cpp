#include "data/dataset/record_selection.h"

#include "data/dataset/query.h"
#include "data/dataset/register_table.h"

#include <vector>

namespace kalvet {

std::string BranchFilterClause(const BranchTicks& ticks)
{
    std::vector<const char*> codes;
    if (ticks.so1)
        codes.push_back("СО-1");
    if (ticks.so2)
        codes.push_back("СО-2");
    if (ticks.sho)
        codes.push_back("ШО");

    if (codes.empty())
        return {};
    if (codes.size() == 1)
        return std::string("where `filial`=\"") + codes.front() + "\" ";
    std::string list;
    for (const char* code : codes)
        list += (list.empty() ? "\"" : ",\"") + std::string(code) + "\"";
    return "where `filial` in (" + list + ") ";
}

std::string branchSelectionStatement(const BranchTicks& ticks)
{
    return register_table::selectAll(BranchFilterClause(ticks) + " order by " + register_table::kFullNameField);
}

std::string fullNameSearchStatement()
{
    // An escape character of its own rather than the default backslash, which a server running
    // with NO_BACKSLASH_ESCAPES does not take as one.
    const std::string name = register_table::kFullNameField;
    return register_table::selectAll("where " + name + " like :" + name + " escape '!'");
}

std::string fullNameSearchPattern(std::string_view typedText)
{
    std::string pattern;
    pattern.reserve(typedText.size() + 1);
    for (const char c : typedText) {
        if (c == '%' || c == '_' || c == '!')
            pattern += '!';
        pattern += c;
    }
    pattern += '%';
    return pattern;
}

void selectBranches(Query& query, const BranchTicks& ticks)
{
    query.close();
    query.setSql(branchSelectionStatement(ticks));
    GridSelection selection;
    selection.kind = GridSelection::Kind::Branches;
    selection.branches = ticks;
    query.setSelection(std::move(selection));
    query.open();
}

void searchFullName(Query& query, const std::string& typedText)
{
    query.close();
    query.setSql(fullNameSearchStatement());
    query.setParam(register_table::kFullNameField, fullNameSearchPattern(typedText));
    GridSelection selection;
    selection.kind = GridSelection::Kind::Search;
    selection.searchText = typedText;
    query.setSelection(std::move(selection));
    query.open();
}

} // namespace kalvet
