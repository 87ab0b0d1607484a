// The change cache on a small table of its own: writes in the order the rows were first changed,
// dropped rows skipped, placeholders filled from the row as now and (OLD_) as fetched; a failed
// write rolls back and keeps every change for a retry that writes each once; with the conflict
// check, another session's change of other columns is merged and of the same column refused.
#include "test_database.h"

#include "data/change_cache.h"
#include "data/connection.h"
#include "data/error.h"
#include "data/save_conflict.h"
#include "data/statement.h"
#include "data/transaction.h"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

using namespace kalvet;
using test::TestDatabase;

namespace {

using Values = RecordValues;
using Kind = ChangeCache::Change::Kind;

class ChangeCacheTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("change_cache"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        db->exec("drop table if exists people");
        db->exec(
            "create table people (id int auto_increment primary key, name varchar(20) not null, note varchar(20))");
        db->exec("insert into people (name, note) values ('Анна', null), ('Борис', 'x')");
        connection = std::make_unique<Connection>(db->settings());
        transaction = std::make_unique<Transaction>(*connection);
        cache = std::make_unique<ChangeCache>("People", *transaction, result.columns, result.rows,
                                              [this](std::string_view name) { return columnOf(name); });
        cache->setStatements("insert into people (name, note) values (:name, :note)",
                             "update people set name=:name, note=:note where id=:OLD_id",
                             "delete from people where id=:id");
        fetch();
    }

    void TearDown() override
    {
        cache.reset();
        transaction.reset();
        connection.reset();
    }

    // Reads the table as the query would hold it; the changes' original rows point into it.
    void fetch()
    {
        transaction->ensureActive();
        result = runSelect(*connection, "select * from people order by id", {});
    }

    int columnOf(std::string_view name) const
    {
        for (std::size_t c = 0; c < result.columns.size(); ++c)
            if (result.columns[c].name == name)
                return static_cast<int>(c);
        return -1;
    }

    StoredRow row(std::size_t r) const { return result.rows.row(r); }
    Values valuesOf(std::size_t r) const
    {
        Values values(result.columns.size());
        for (std::size_t c = 0; c < values.size(); ++c) {
            const CellView cell = result.rows.cell(row(r), c);
            if (!cell.null)
                values[c] = std::string(cell.text());
        }
        return values;
    }
    Values withColumn(Values values, const char* name, std::optional<std::string> value) const
    {
        values[static_cast<std::size_t>(columnOf(name))] = std::move(value);
        return values;
    }

    static std::vector<std::string> table()
    {
        std::vector<std::string> out;
        for (const auto& r : db->rows("select name, coalesce(note, '-') from people order by id"))
            out.push_back(*r[0] + "/" + *r[1]);
        return out;
    }

    inline static std::unique_ptr<TestDatabase> db;
    std::unique_ptr<Connection> connection;
    std::unique_ptr<Transaction> transaction;
    SelectResult result;
    std::unique_ptr<ChangeCache> cache;
};

TEST_F(ChangeCacheTest, WritesEachPendingChangeOnceAndSkipsDroppedRows)
{
    cache->setConflictCheck("people", "id"); // the key also names the key a new row is given
    cache->add(Kind::Update, withColumn(valuesOf(0), "name", "Алла"), row(0));
    ChangeCache::Change* inserted = cache->add(Kind::Insert, {std::nullopt, "Вера", std::nullopt}, nullptr);
    cache->add(Kind::Delete, valuesOf(1), row(1));
    cache->add(Kind::Insert, {std::nullopt, "Глеб", std::nullopt}, nullptr)->state
        = ChangeCache::Change::State::Dropped;
    EXPECT_EQ(cache->pendingCount(), 3u);

    cache->apply();
    EXPECT_EQ(cache->pendingCount(), 0u);
    EXPECT_EQ(cache->refusedValues(), nullptr);
    EXPECT_TRUE(transaction->hasUncommittedWrites());
    cache->apply(); // nothing pending: writes nothing twice
    transaction->commit();
    EXPECT_EQ(table(), (std::vector<std::string>{"Алла/-", "Вера/-"}));
    // The new row holds the key the server gave it, so that later changes reach it.
    EXPECT_EQ(inserted->values[0], db->value("select id from people where name = 'Вера'"));
}

TEST_F(ChangeCacheTest, ANewRowRolledBackLosesTheKeyItWasGivenAndIsInsertedAgain)
{
    cache->setConflictCheck("people", "id");
    ChangeCache::Change* inserted = cache->add(Kind::Insert, {std::nullopt, "Вера", std::nullopt}, nullptr);
    cache->apply();
    ASSERT_TRUE(inserted->values[0].has_value());
    transaction->rollback();
    EXPECT_TRUE(cache->forgetApplied());
    EXPECT_EQ(inserted->values[0], std::nullopt) << "a key another row may now be given";
    // Another session takes the key the rolled-back row had been given.
    db->exec("insert into people (name) values ('Чужой')");
    cache->apply();
    transaction->commit();
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/-", "Борис/x", "Чужой/-", "Вера/-"}));
    EXPECT_EQ(inserted->values[0], db->value("select id from people where name = 'Вера'"));
}

TEST_F(ChangeCacheTest, AChangeThatReachesNoRowStopsTheApplyAndKeepsEverything)
{
    // Without a conflict check nothing finds the row gone before the write: the write does.
    cache->add(Kind::Update, withColumn(valuesOf(0), "note", "y"), row(0));
    cache->add(Kind::Update, withColumn(valuesOf(1), "note", "z"), row(1));
    transaction->rollback();
    db->exec("delete from people where name = 'Борис'");
    try {
        cache->apply();
        FAIL() << "an update of a deleted row was taken as written";
    } catch (const SaveRefusedError& error) {
        EXPECT_NE(std::string(error.what()).find("не найдена"), std::string::npos) << error.what();
    }
    EXPECT_FALSE(transaction->active());
    EXPECT_TRUE(cache->forgetApplied());
    EXPECT_EQ(cache->pendingCount(), 2u);
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/-"})) << "the first update rolled back";
}

TEST_F(ChangeCacheTest, AFailedWriteRollsBackAndKeepsEveryChangeForTheRetry)
{
    cache->add(Kind::Update, withColumn(valuesOf(0), "note", "y"), row(0));
    ChangeCache::Change* refused = cache->add(Kind::Insert, {std::nullopt, std::nullopt, "без имени"}, nullptr);

    EXPECT_THROW(cache->apply(), DbError) << "name is NOT NULL";
    ASSERT_NE(cache->refusedValues(), nullptr);
    EXPECT_EQ(*cache->refusedValues(), refused->values);
    EXPECT_FALSE(transaction->active()) << "what ran before is rolled back";
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/-", "Борис/x"}));
    // The query hears of the rollback and marks the changes it applied as not applied.
    EXPECT_TRUE(cache->forgetApplied());
    EXPECT_EQ(cache->pendingCount(), 2u);

    refused->values = {std::nullopt, "Дина", "без имени"};
    cache->apply();
    transaction->commit();
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/y", "Борис/x", "Дина/без имени"}));
}

TEST_F(ChangeCacheTest, APlaceholderWithoutAFieldIsNamed)
{
    cache->setStatements("insert into people (name) values (:name)", "update people set name=:nosuch where id=:id",
                         "delete from people where id=:id");
    cache->add(Kind::Update, withColumn(valuesOf(0), "name", "Алла"), row(0));
    try {
        cache->apply();
        FAIL() << "applied without a value for :nosuch";
    } catch (const DbError& error) {
        EXPECT_EQ(std::string(error.what()), "People : Parameter \"nosuch\" has no field of that name");
    }
    EXPECT_EQ(cache->pendingCount(), 1u);
}

TEST_F(ChangeCacheTest, ConflictCheckMergesOtherColumnsAndRefusesTheSameColumn)
{
    cache->setConflictCheck("people", "id");
    cache->add(Kind::Update, withColumn(valuesOf(0), "name", "Алла"), row(0));
    cache->add(Kind::Update, withColumn(valuesOf(1), "note", "мой"), row(1));
    transaction->rollback(); // the other session's writes must not wait for this one's reads
    db->exec("update people set note = 'чужой' where name = 'Анна'");  // another column: merged
    db->exec("update people set note = 'чужой' where name = 'Борис'"); // the same column: refused

    EXPECT_THROW(cache->apply(), SaveConflictError);
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/чужой", "Борис/чужой"})) << "nothing written";
    EXPECT_EQ(cache->pendingCount(), 2u);

    // Shown to the operator, the other session's value is written over by the next apply.
    cache->apply();
    transaction->commit();
    EXPECT_EQ(table(), (std::vector<std::string>{"Алла/чужой", "Борис/мой"}));
}

} // namespace
