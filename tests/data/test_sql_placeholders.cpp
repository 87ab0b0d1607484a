#include "data/session/sql_placeholders.h"

#include <gtest/gtest.h>

using namespace kalvet;

TEST(Placeholders, FoundOutsideQuotesAndComments)
{
    struct Case {
        const char* sql;
        const char* expected;
        std::vector<std::string> names;
    };
    const Case cases[] = {
        {"select * from t where a=:A and b = :b_2", "select * from t where a=? and b = ?", {"A", "b_2"}},
        {"select ':X', \":Y\", `:Z` from t where c=:C", "select ':X', \":Y\", `:Z` from t where c=?", {"C"}},
        {"select 'it''s :X', 'a\\':Y' from t", "select 'it''s :X', 'a\\':Y' from t", {}},
        {"select 1 -- :X\n, :Y # :Z\n /* :W */ from t", "select 1 -- :X\n, ? # :Z\n /* :W */ from t", {"Y"}},
        {"set @a := 1, @b=:B", "set @a := 1, @b=?", {"B"}},
        {"select :A, :A, :9", "select ?, ?, :9", {"A", "A"}},
        {"select * from (select * from spisok where FIO like :FIO) t group by t.`FIO`",
         "select * from (select * from spisok where FIO like ?) t group by t.`FIO`",
         {"FIO"}},
        {"'unterminated :X", "'unterminated :X", {}},
    };
    for (const Case& c : cases) {
        const PlaceholderStatement s = parsePlaceholders(c.sql);
        EXPECT_EQ(s.sql, c.expected) << c.sql;
        EXPECT_EQ(s.markerNames, c.names) << c.sql;
    }
}
