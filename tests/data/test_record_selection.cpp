// The full-name search on the server: the typed text taken literally, and the index on FIO used
// for it, as the server's plan says.
#include "test_database.h"

#include "data/dataset/record_selection.h"
#include "data/register_session.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

using namespace kalvet;
using test::TestDatabase;

namespace {

class RecordSelectionTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        db = std::make_unique<TestDatabase>("record_selection");
        // Enough rows that a scan of the table would cost more than a range of the index.
        db->insertDemoRows(3000);
        for (const char* fio : {"Иванов_Пётр", "Иванова Мария", "100% верно", "1000 рублей", "Back\\slash"})
            db->insertRow({{"FIO", fio}, {"FILIAL", "СО-1"}});
        db->exec("analyze table spisok");
    }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override { session = std::make_unique<RegisterSession>(db->settings()); }

    std::vector<std::string> found(const std::string& typed)
    {
        Query& grid = session->SQLQuery1;
        searchFullName(grid, typed);
        std::vector<std::string> names;
        for (std::size_t row = 0; row < grid.recordCount(); ++row) {
            grid.moveTo(row);
            names.push_back(grid.fieldByName("FIO").asText());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    static std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterSession> session;
};

std::unique_ptr<TestDatabase> RecordSelectionTest::db;

TEST_F(RecordSelectionTest, WildcardsInTheTypedTextMatchOnlyThemselves)
{
    EXPECT_EQ(found("Иванов_"), std::vector<std::string>{"Иванов_Пётр"});
    EXPECT_EQ(found("100%"), std::vector<std::string>{"100% верно"});
    EXPECT_EQ(found("Back\\"), std::vector<std::string>{"Back\\slash"});
    EXPECT_TRUE(found("%").empty());
}

TEST_F(RecordSelectionTest, TheSearchUsesTheIndexOnFio)
{
    // The search's own statement and parameter, explained by the server as it would run them.
    for (const std::string typed : {"Иванов_", "И", "100%", "Back\\"}) {
        SCOPED_TRACE(typed);
        Query& plan = session->SQLQuery2;
        plan.close();
        plan.setSql("explain " + fullNameSearchStatement());
        plan.setParam("FIO", fullNameSearchPattern(typed));
        plan.open();
        ASSERT_EQ(plan.recordCount(), 1u);
        EXPECT_EQ(plan.fieldByName("type").asText(), "range");
        EXPECT_EQ(plan.fieldByName("key").asText(), "spisok_fio");
    }
}

} // namespace
