// The filter statement built from the ticked items: values as bound parameters, the item for no
// value as "is null".
#include "data/dataset/column_filter.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

using namespace kalvet;

namespace {

struct Case {
    const char* name;
    std::string column;
    std::vector<std::optional<std::string>> ticked;
    std::string sql;
    std::string shown;
    std::vector<std::pair<std::string, ParamValue>> params;
};

const ShortDateFormat kRussian{DateOrder::DayMonthYear, ".", true, true};

class BuildColumnFilter : public testing::TestWithParam<Case> {};

TEST_P(BuildColumnFilter, StatementShownTextAndParameters)
{
    const Case& c = GetParam();
    const ColumnFilter filter = buildColumnFilter(c.column, c.ticked, kRussian);
    EXPECT_EQ(filter.sql, c.sql);
    EXPECT_EQ(filter.displayText, c.shown);
    EXPECT_EQ(filter.params, c.params);
}

const std::string kHead = "select * from spisok where ";

INSTANTIATE_TEST_SUITE_P(
    Cases, BuildColumnFilter,
    testing::Values(
        Case{"nothing_ticked", "OTDEL", {}, kHead + "`OTDEL` in ()", kHead + "`OTDEL` in ()", {}},
        Case{"two_texts",
             "OTDEL",
             {"1", "it's"},
             kHead + "`OTDEL` in (:V1, :V2)",
             kHead + "`OTDEL` in ('1', 'it''s')",
             {{"V1", std::string("1")}, {"V2", std::string("it's")}}},
        Case{"empty_text_is_a_text",
             "OTDEL",
             {""},
             kHead + "`OTDEL` in (:V1)",
             kHead + "`OTDEL` in ('')",
             {{"V1", std::string()}}},
        Case{"no_value_alone", "OTDEL", {std::nullopt}, kHead + "`OTDEL` is null", kHead + "`OTDEL` is null", {}},
        Case{"no_value_with_texts",
             "OTDEL",
             {"", std::nullopt, "1"},
             kHead + "`OTDEL` in (:V1, :V2) or `OTDEL` is null",
             kHead + "`OTDEL` in ('', '1') or `OTDEL` is null",
             {{"V1", std::string()}, {"V2", std::string("1")}}},
        Case{"date_and_no_date",
             "PASPORT_KOGDA",
             {std::nullopt, "04.03.2020"},
             kHead + "`PASPORT_KOGDA` in (:V1) or `PASPORT_KOGDA` is null",
             kHead + "`PASPORT_KOGDA` in ('04.03.2020') or `PASPORT_KOGDA` is null",
             {{"V1", Date{2020, 3, 4}}}}),
    [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(BuildColumnFilterColumn, OnlyARegisterColumnEntersTheStatement)
{
    EXPECT_THROW(buildColumnFilter("FIO` or 1=1 -- ", {std::string("x")}, kRussian), DbError);
}

} // namespace
