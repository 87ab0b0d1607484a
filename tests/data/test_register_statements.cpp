// The register's statements, built without a server: the branch condition for every combination
// of ticks, the selections built on it, the full-name search, and the statements that write the
// grid's changes, which name every data column once and the key only in their condition.
#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"
#include "data/session/sql_placeholders.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kalvet;

namespace {

struct BranchCase {
    BranchTicks ticks;
    std::string clause;
};

TEST(BranchFilterClause, EveryCombinationOfTicks)
{
    const std::vector<BranchCase> cases = {
        {{false, false, false}, ""},
        {{true, false, false}, "where `filial`=\"СО-1\" "},
        {{false, true, false}, "where `filial`=\"СО-2\" "},
        {{false, false, true}, "where `filial`=\"ШО\" "},
        {{true, true, false}, "where `filial` in (\"СО-1\",\"СО-2\") "},
        {{true, false, true}, "where `filial` in (\"СО-1\",\"ШО\") "},
        {{false, true, true}, "where `filial` in (\"СО-2\",\"ШО\") "},
        {{true, true, true}, "where `filial` in (\"СО-1\",\"СО-2\",\"ШО\") "},
    };
    for (const BranchCase& c : cases) {
        const std::string ticks
            = std::to_string(c.ticks.so1) + std::to_string(c.ticks.so2) + std::to_string(c.ticks.sho);
        EXPECT_EQ(BranchFilterClause(c.ticks), c.clause) << ticks;
        EXPECT_EQ(branchSelectionStatement(c.ticks), "select * from spisok " + c.clause + " order by FIO") << ticks;
        EXPECT_TRUE(parsePlaceholders(branchSelectionStatement(c.ticks)).markerNames.empty())
            << "the branch codes are part of the text, never parameters: " << ticks;
    }
}

TEST(RegisterStatements, SelectionsAndTheSearchOfAFullName)
{
    EXPECT_EQ(register_table::designSelect(), "select * from spisok order by FIO");
    EXPECT_EQ(fullNameSearchStatement(), "select * from spisok where FIO like :FIO escape '!'");
    EXPECT_EQ(parsePlaceholders(fullNameSearchStatement()).markerNames, std::vector<std::string>{"FIO"});
}

TEST(RegisterStatements, TheSearchPatternTakesTheTypedTextLiterally)
{
    const struct {
        std::string typed, pattern;
    } cases[] = {
        {"", "%"},
        {"Иванов", "Иванов%"},
        {"Иванов_", "Иванов!_%"},
        {"100%", "100!%%"},
        {"Внимание!", "Внимание!!%"},
        {"Back\\", "Back\\%"}, // a backslash is an ordinary character with '!' as the escape
        {"О'Брайен \"", "О'Брайен \"%"},
        {"\xF0\x9F\x98\x80_", "\xF0\x9F\x98\x80!_%"}, // a 4-byte character
        {"%_!", "!%!_!!%"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fullNameSearchPattern(c.typed), c.pattern) << c.typed;
}

TEST(RegisterStatements, WritesNameEveryDataColumnAndFindTheRowByItsKey)
{
    const std::vector<std::string> columns = register_table::dataColumnNames();
    ASSERT_EQ(columns.size(), 43u);
    EXPECT_EQ(register_table::fields().size(), 44u);
    EXPECT_EQ(register_table::fields().front().name, register_table::kKeyField);

    const std::string insert = register_table::insertStatement();
    EXPECT_EQ(insert.rfind("INSERT INTO `spisok` (`FIO`, `POL`, ", 0), 0u) << insert;
    EXPECT_EQ(parsePlaceholders(insert).markerNames, columns) << "the key is the server's to give";

    const std::string update = register_table::updateStatement();
    EXPECT_EQ(update.rfind("UPDATE `spisok` SET `FIO`=:FIO, `POL`=:POL, ", 0), 0u) << update;
    std::vector<std::string> updateMarkers = columns;
    updateMarkers.push_back("PR_KEY");
    EXPECT_EQ(parsePlaceholders(update).markerNames, updateMarkers);
    EXPECT_TRUE(update.ends_with("`PRICHINA_OUT`=:PRICHINA_OUT WHERE PR_KEY=:PR_KEY")) << update;

    EXPECT_EQ(register_table::deleteStatement(), "delete from `spisok` where PR_KEY=:PR_KEY");
}

} // namespace
