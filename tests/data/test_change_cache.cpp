// A save of a change cache on a small table of its own: writes in the order the rows were first
// changed, dropped rows skipped, placeholders filled from the row as now and (OLD_) as fetched; a
// failed write rolls back and keeps every change for a retry that writes each once, also when the
// save ends by something other than an error of the database; with the conflict check, another
// session's change of other columns is merged and of the same column refused.
#include "test_database.h"

#include "data/dataset/change_cache.h"
#include "data/save/save.h"
#include "data/save/save_conflict.h"
#include "data/session/connection.h"
#include "data/session/error.h"
#include "data/session/statement.h"
#include "data/session/transaction.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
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
        cache = std::make_unique<ChangeCache>("People", result.columns, result.rows,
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

    // Saves the cache's changes; the notice, or the message of a refused save as "refused: …".
    std::string save(const std::function<void()>& beforeCommit = {})
    {
        Save save(*cache, *transaction);
        save.beforeCommit = beforeCommit;
        try {
            return save.run();
        } catch (const SaveRefusedError& refused) {
            return std::string("refused: ") + refused.what();
        }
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
    // Inserted and deleted again before it was written.
    cache->remove(cache->add(Kind::Insert, {std::nullopt, "Глеб", std::nullopt}, nullptr), nullptr, {});
    EXPECT_EQ(cache->pendingCount(), 3u);

    EXPECT_EQ(save([&] { EXPECT_TRUE(transaction->hasUncommittedWrites()); }), "");
    EXPECT_EQ(cache->pendingCount(), 0u);
    EXPECT_FALSE(cache->hasApplied()) << "committed: saved";
    EXPECT_FALSE(transaction->active());
    EXPECT_EQ(save(), "") << "nothing pending: writes nothing twice";
    EXPECT_EQ(table(), (std::vector<std::string>{"Алла/-", "Вера/-"}));
    // The new row holds the key the server gave it, so that later changes reach it.
    EXPECT_EQ(inserted->values()[0], db->value("select id from people where name = 'Вера'"));
}

TEST_F(ChangeCacheTest, ASaveThatEndsUnfinishedRollsBackAndItsNewRowLosesTheKeyItWasGiven)
{
    cache->setConflictCheck("people", "id");
    ChangeCache::Change* inserted = cache->add(Kind::Insert, {std::nullopt, "Вера", std::nullopt}, nullptr);
    // The save ends after its writes by something that is no error of the database.
    EXPECT_THROW(save([&] {
                     ASSERT_TRUE(inserted->values()[0].has_value());
                     throw std::runtime_error("interrupted");
                 }),
                 std::runtime_error);
    EXPECT_FALSE(transaction->active()) << "rolled back when the save went";
    EXPECT_EQ(inserted->values()[0], std::nullopt) << "a key another row may now be given";
    EXPECT_EQ(cache->pendingCount(), 1u);
    // Another session takes the key the rolled-back row had been given.
    db->exec("insert into people (name) values ('Чужой')");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/-", "Борис/x", "Чужой/-", "Вера/-"}));
    EXPECT_EQ(inserted->values()[0], db->value("select id from people where name = 'Вера'"));
}

TEST_F(ChangeCacheTest, AChangeThatReachesNoRowStopsTheSaveAndKeepsEverything)
{
    // Without a conflict check nothing finds the row gone before the write: the write does.
    cache->add(Kind::Update, withColumn(valuesOf(0), "note", "y"), row(0));
    cache->add(Kind::Update, withColumn(valuesOf(1), "note", "z"), row(1));
    transaction->rollback();
    db->exec("delete from people where name = 'Борис'");
    const std::string message = save();
    EXPECT_NE(message.find("refused: "), std::string::npos) << "an update of a deleted row was taken as written";
    EXPECT_NE(message.find("не найдена"), std::string::npos) << message;
    EXPECT_FALSE(transaction->active());
    EXPECT_EQ(cache->pendingCount(), 2u);
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/-"})) << "the first update rolled back";
}

TEST_F(ChangeCacheTest, AFailedWriteRollsBackAndKeepsEveryChangeForTheRetry)
{
    cache->add(Kind::Update, withColumn(valuesOf(0), "note", "y"), row(0));
    ChangeCache::Change* refused = cache->add(Kind::Insert, {std::nullopt, std::nullopt, "без имени"}, nullptr);

    const std::string message = save();
    EXPECT_EQ(message.find("refused: Сервер не принял запись"), 0u) << "name is NOT NULL: " << message;
    EXPECT_NE(message.find("'name' cannot be null"), std::string::npos) << message;
    EXPECT_FALSE(transaction->active()) << "what ran before is rolled back";
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/-", "Борис/x"}));
    EXPECT_EQ(cache->pendingCount(), 2u);
    EXPECT_FALSE(cache->hasApplied());

    cache->edit(refused, {std::nullopt, "Дина", "без имени"});
    EXPECT_EQ(save(), "");
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/y", "Борис/x", "Дина/без имени"}));
}

TEST_F(ChangeCacheTest, APlaceholderWithoutAFieldIsNamed)
{
    cache->setStatements("insert into people (name) values (:name)", "update people set name=:nosuch where id=:id",
                         "delete from people where id=:id");
    cache->add(Kind::Update, withColumn(valuesOf(0), "name", "Алла"), row(0));
    try {
        save();
        FAIL() << "saved without a value for :nosuch";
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

    EXPECT_THROW(Save(*cache, *transaction).run(), SaveConflictError);
    EXPECT_EQ(table(), (std::vector<std::string>{"Анна/чужой", "Борис/чужой"})) << "nothing written";
    EXPECT_EQ(cache->pendingCount(), 2u);

    // Shown to the operator, the other session's value is written over by the next save.
    EXPECT_EQ(save(), "");
    EXPECT_EQ(table(), (std::vector<std::string>{"Алла/чужой", "Борис/мой"}));
}

} // namespace
