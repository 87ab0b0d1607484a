#include "test_database.h"

#include "data/dataset/column_filter.h"
#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"
#include "data/session/statement.h"

#include <gtest/gtest.h>

#include <memory>

using namespace kalvet;
using test::TestDatabase;

namespace {

class QueryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("query"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        db->clear();
        db->stopRecordingChanges();
        session = std::make_unique<RegisterSession>(db->settings());
    }

    // A row with every required column filled, FIO and FILIAL as given.
    static void person(const std::string& fio, const std::string& filial = "СО-1")
    {
        db->exec(test::fullRowInsert(fio, filial));
    }

    Query& q1() { return session->SQLQuery1; }
    Query& q2() { return session->SQLQuery2; }

    void openAll()
    {
        q1().setSql("select * from spisok order by FIO");
        q1().open();
    }

    void moveToName(const std::string& fio) { ASSERT_TRUE(q1().locate("FIO", fio)); }

    inline static std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterSession> session;
};

std::string errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(no error)";
}

} // namespace

TEST_F(QueryTest, FirstOpenConnectsAndBeginsOneTransactionForReads)
{
    person("Антонов");
    EXPECT_FALSE(session->MySQL55Connection1.connected());
    EXPECT_FALSE(session->SQLTransaction1.active());

    openAll();
    EXPECT_TRUE(session->MySQL55Connection1.connected());
    EXPECT_TRUE(session->SQLTransaction1.active());
    EXPECT_EQ(q1().recordCount(), 1u);

    // Another user's row committed now is seen by the next read, in the same transaction.
    person("Борисов");
    q1().close();
    EXPECT_TRUE(session->SQLTransaction1.active()) << "closing keeps the transaction";
    q1().open();
    EXPECT_TRUE(session->SQLTransaction1.active());
    EXPECT_EQ(q1().recordCount(), 2u);
    db->exec("update spisok set POL = 'жен' where FIO = 'Антонов'");
    db->exec("delete from spisok where FIO = 'Борисов'");
    q1().close();
    q1().open();
    ASSERT_EQ(q1().recordCount(), 1u);
    EXPECT_EQ(q1().fieldByName("POL").asText(), "жен");
    person("Борисов");

    q2().setSql("select count(*) as n from spisok");
    q2().open();
    session->SQLTransaction1.commit();
    EXPECT_FALSE(session->SQLTransaction1.active()) << "a commit ends the transaction";
    EXPECT_TRUE(q2().active()) << "the rows read stay";

    q1().close();
    q1().open();
    EXPECT_TRUE(session->SQLTransaction1.active()) << "the next read begins one";
    EXPECT_EQ(q1().recordCount(), 2u);
}

TEST_F(QueryTest, CloseDropsChangesNotApplied)
{
    person("Антонов");
    person("Борисов");
    openAll();
    q1().edit();
    q1().fieldByName("FIO").setAsText("Изменён");
    q1().post();
    q1().append();
    q1().deleteCurrent();
    q1().first();
    q1().deleteCurrent();
    EXPECT_EQ(q1().pendingChangeCount(), 1u);

    q1().close();
    q1().open();
    EXPECT_EQ(q1().recordCount(), 2u);
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Антонов");
    EXPECT_EQ(db->count(), 2);
    EXPECT_EQ(db->count("FIO = 'Изменён'"), 0);
}

TEST_F(QueryTest, AppliesInFirstChangeOrderAndSkipsRowsInsertedThenDeleted)
{
    person("Антонов");
    person("Борисов");
    person("Васильев");
    db->recordChanges();
    openAll();

    moveToName("Борисов");
    q1().edit();
    q1().fieldByName("FIO").setAsText("Борисов-1");
    q1().post();

    q1().append();
    q1().fieldByName("FIO").setAsText("Новиков");
    q1().post();

    q1().append();
    q1().fieldByName("FIO").setAsText("Временный");
    q1().post();
    q1().deleteCurrent();

    moveToName("Антонов");
    q1().deleteCurrent();

    moveToName("Борисов-1");
    q1().edit();
    q1().fieldByName("FIO").setAsText("Борисов-2");
    q1().post();

    EXPECT_EQ(q1().pendingChangeCount(), 3u);
    saveChanges(q1(), session->SQLTransaction1);

    EXPECT_EQ(db->recordedChanges(),
              (std::vector<std::string>{"update Борисов-2", "insert Новиков", "delete Антонов"}));
    EXPECT_EQ(db->count(), 3);
    // The update writes every column, the new row gets its values.
    EXPECT_EQ(db->value("select POL from spisok where FIO = 'Борисов-2'"), "x");
    EXPECT_EQ(db->count("FIO = 'Новиков' and POL = '?' and DAY_R = 1"), 1);
}

TEST_F(QueryTest, FailedApplyCommitsNothingKeepsTheCacheAndRetryWritesEachChangeOnce)
{
    person("Антонов");
    person("Борисов");
    person("Васильев");
    db->recordChanges();
    openAll();

    moveToName("Антонов");
    q1().edit();
    q1().fieldByName("FIO").setAsText("Антонов-1");
    q1().post();

    q1().append();
    q1().fieldByName("FIO").setAsText("Новиков");
    q1().fieldByName("POL").setAsText("слишком длинный пол"); // over its 10 characters
    q1().post();
    const std::size_t newRow = q1().recNo();

    moveToName("Васильев");
    q1().deleteCurrent();

    const std::string message = errorOf([&] { saveChanges(q1(), session->SQLTransaction1); });
    EXPECT_NE(message.find("Data too long"), std::string::npos) << message;
    EXPECT_EQ(q1().pendingChangeCount(), 3u);
    EXPECT_TRUE(q1().active());
    EXPECT_FALSE(session->SQLTransaction1.active()) << "the failed save is rolled back";
    EXPECT_TRUE(db->recordedChanges().empty());
    EXPECT_EQ(db->count("FIO = 'Антонов-1'"), 0);

    // Nothing of the failed attempt may be committed by a later commit either.
    session->SQLTransaction1.commit();
    EXPECT_EQ(db->count("FIO = 'Антонов-1'"), 0);
    EXPECT_TRUE(q1().active());

    q1().moveTo(newRow);
    q1().edit();
    q1().fieldByName("POL").setAsText("муж");
    q1().post();
    saveChanges(q1(), session->SQLTransaction1);

    EXPECT_EQ(db->recordedChanges(),
              (std::vector<std::string>{"update Антонов-1", "insert Новиков", "delete Васильев"}));
    EXPECT_EQ(db->count(), 3);
}

TEST_F(QueryTest, LocatesByTheSixtyFourBitKeyExactly)
{
    person("Антонов");
    db->exec("insert into spisok (PR_KEY, FIO) values (5000000000, 'Большой')");
    db->exec("insert into spisok (PR_KEY, FIO) values (705032704, 'Младшие биты')");
    openAll();

    const LocateOptions loose{true, true};
    ASSERT_TRUE(q1().locate("PR_KEY", "5000000000", loose));
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Большой");
    EXPECT_EQ(q1().fieldByName("PR_KEY").asInt32(), 705032704) << "the low 32 bits";
    EXPECT_EQ(q1().fieldByName("PR_KEY").asInt64(), 5000000000LL);

    ASSERT_TRUE(q1().locate("PR_KEY", "705032704", loose));
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Младшие биты");
    EXPECT_FALSE(q1().locate("PR_KEY", "70503", loose)) << "no partial match on numbers";

    ASSERT_TRUE(q1().locate("FIO", "большой", loose));
    EXPECT_EQ(q1().fieldByName("PR_KEY").asInt64(), 5000000000LL);
    EXPECT_FALSE(q1().locate("FIO", "большой"));
    EXPECT_FALSE(q1().locate("FIO", "Нет такого", loose));
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Большой") << "not found keeps the current row";
}

TEST_F(QueryTest, PostRefusesAnEmptyRequiredFieldAndKeepsTheRowInEdit)
{
    person("Антонов");
    openAll();
    q1().edit();
    q1().fieldByName("FIO").setAsText("");
    EXPECT_EQ(errorOf([&] { q1().post(); }), "Field \"FIO\" is required, but not supplied.");
    EXPECT_EQ(q1().state(), DatasetState::Edit);
    EXPECT_EQ(q1().pendingChangeCount(), 0u);
    EXPECT_THROW(q1().last(), DbError) << "leaving the row posts it, and is refused";
    EXPECT_EQ(q1().state(), DatasetState::Edit);
    q1().cancel();
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Антонов");
}

TEST_F(QueryTest, ClosedQueryRefusesWithTheInactiveDatasetError)
{
    const std::string expected = "SQLQuery1 : Operation cannot be performed on an inactive dataset";
    EXPECT_EQ(errorOf([&] { q1().first(); }), expected);
    EXPECT_EQ(errorOf([&] { q1().last(); }), expected);
    EXPECT_EQ(errorOf([&] { q1().fieldByName("FIO").asText(); }), expected);
    EXPECT_EQ(errorOf([&] { q1().fieldByName("FIO").setAsText("a"); }), expected);
    EXPECT_EQ(errorOf([&] { saveChanges(q1(), session->SQLTransaction1); }), expected);
    EXPECT_EQ(errorOf([&] { q1().locate("PR_KEY", "1"); }), expected);
    EXPECT_EQ(errorOf([&] { q1().fieldByName("NOPE"); }), "SQLQuery1 : Field not found : \"NOPE\"");
    EXPECT_FALSE(session->MySQL55Connection1.connected()) << "nothing reached the server";
}

TEST_F(QueryTest, ReadsEveryKindInItsTextFormAndNullAsEmptyOrZero)
{
    db->insertRow({{"FIO", "Антонов"}, {"DAY_R", "5"}, {"PASPORT_KOGDA", "2026-06-25"}, {"POL", std::nullopt}});
    openAll();
    Query& q = q1();
    EXPECT_EQ(q.fieldByName("DAY_R").asText(), "5");
    EXPECT_EQ(q.fieldByName("DAY_R").asInt32(), 5);
    EXPECT_EQ(q.fieldByName("PASPORT_KOGDA").asText(), "25.06.2026");
    EXPECT_DOUBLE_EQ(q.fieldByName("PASPORT_KOGDA").asDateTime(), 46198.0);
    EXPECT_EQ(q.fieldByName("POL").asText(), "");
    EXPECT_TRUE(q.fieldByName("POL").isNull());
    EXPECT_EQ(q.fieldByName("MONTH_R").asInt32(), 0);
    EXPECT_DOUBLE_EQ(q.fieldByName("RES_SUD_DATE").asDateTime(), 0.0);
    EXPECT_EQ(q.fieldByName("FIO").asText(), "Антонов");

    q.setDateFormat({DateOrder::MonthDayYear, "/", false, false});
    EXPECT_EQ(q.fieldByName("PASPORT_KOGDA").asText(), "6/25/2026");
}

TEST_F(QueryTest, WritesConvertOrRefuseAndARefusalChangesNothing)
{
    person("Антонов");
    openAll();
    Query& q = q1();
    q.edit();
    struct Case {
        const char* field;
        const char* text;
        const char* stored;
        const char* error;
    };
    const Case cases[] = {
        {"DAY_R", "12", "12", nullptr},
        {"DAY_R", " -3 ", "-3", nullptr},
        {"DAY_R", "abc", "-3", "\"abc\" is not a valid integer for the integer field \"DAY_R\""},
        {"DAY_R", "1.5", "-3", "\"1.5\" is not a valid integer for the integer field \"DAY_R\""},
        {"DAY_R", "99999999999", "-3", "\"99999999999\" is not a valid integer for the integer field \"DAY_R\""},
        {"PASPORT_KOGDA", "01.02.2003", "01.02.2003", nullptr},
        {"PASPORT_KOGDA", "?", "01.02.2003", "\"?\" is not a valid date format"},
        {"PASPORT_KOGDA", "30.02.2003", "01.02.2003", "Invalid date"},
        {"POL", "жен", "жен", nullptr},
        {"DAY_R", "", "", nullptr},
    };
    for (const Case& c : cases) {
        const std::string message = errorOf([&] { q.fieldByName(c.field).setAsText(c.text); });
        EXPECT_EQ(message, c.error ? c.error : "(no error)") << c.field << " <- " << c.text;
        EXPECT_EQ(q.fieldByName(c.field).asText(), c.stored) << c.field << " <- " << c.text;
    }

    EXPECT_THROW(q.fieldByName("PASPORT_KOGDA").setAsInt32(1), ConversionError) << "no integer to date";
    q.fieldByName("POL").setAsInt32(1);
    EXPECT_EQ(q.fieldByName("POL").asText(), "1");
    q.fieldByName("RES_SUD_DATE").setAsDateTime(46198.0);
    EXPECT_EQ(q.fieldByName("RES_SUD_DATE").asText(), "25.06.2026");
    EXPECT_THROW(q.fieldByName("DAY_R").setAsDateTime(46198.0), ConversionError);

    q.fieldByName("DAY_R").setAsText("4");
    q.post();
    saveChanges(q, session->SQLTransaction1);
    EXPECT_EQ(db->value("select concat_ws('|', DAY_R, PASPORT_KOGDA, RES_SUD_DATE, POL) from spisok"),
              "4|2003-02-01|2026-06-25|1");
}

TEST_F(QueryTest, TheSessionRunsInItsOwnStrictModeAndARowHoldingZeroDatesIsSavedAsItIs)
{
    // An older register may hold zero dates, which MySQL 5.7 and 8.0's default mode refuses to
    // write (scripts/test.sh also runs this against a server in that mode).
    person("Антонов");
    db->exec("set session sql_mode = ''");
    db->exec("update spisok set PASPORT_KOGDA = '0000-00-00', RES_SUD_DATE = '2001-00-00'");
    db->exec("set session sql_mode = default");
    openAll();
    const SelectResult mode = runSelect(session->MySQL55Connection1, "select @@SESSION.sql_mode", {});
    ASSERT_EQ(mode.rows.size(), 1u);
    EXPECT_EQ(mode.rows.cell(mode.rows.row(0), 0).text(), "STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION");

    q1().edit();
    q1().fieldByName("POL").setAsText("м");
    q1().post();
    EXPECT_EQ(saveChanges(q1(), session->SQLTransaction1), "");
    EXPECT_EQ(db->value("select concat_ws('|', POL, PASPORT_KOGDA, RES_SUD_DATE) from spisok"),
              "м|0000-00-00|2001-00-00");

    // Strict all the same: a value longer than its column is refused, never cut.
    ASSERT_TRUE(q1().active());
    q1().edit();
    q1().fieldByName("POL").setAsText("мужской пол");
    q1().post();
    EXPECT_THROW(saveChanges(q1(), session->SQLTransaction1), DbError);
    EXPECT_EQ(db->value("select POL from spisok"), "м");
}

TEST_F(QueryTest, TheColumnFiltersValuesAreSortedByTheServer)
{
    for (const char* fio : {"Яковлев", "Антонов", "Ёлкин", "Борисов", "Антонов"})
        person(fio);
    db->insertRow({{"FIO", std::nullopt}});
    q1().setSql("select * from spisok order by PR_KEY desc");
    q1().open();
    std::vector<std::string> values;
    distinctColumnValues(q2(), q1(), "FIO", [&](std::size_t, std::string_view value, bool null) {
        values.push_back(null ? "(null)" : std::string(value));
    });
    EXPECT_EQ(values, (std::vector<std::string>{"(null)", "Антонов", "Борисов", "Ёлкин", "Яковлев"}));
    // The server is asked for the order: a GROUP BY alone leaves it unsorted on MySQL 8.0.
    EXPECT_TRUE(q2().sql().ends_with(" order by t.`FIO`")) << q2().sql();
}

TEST_F(QueryTest, ParametersTravelBoundAndRoundTripExactly)
{
    const std::vector<std::string> values = {"O'Brien", "Say \"hi\"",  "back\\slash",
                                             "100%",    "a_b",         std::string("nul\0byte", 8),
                                             "смайл 😀", "' OR '1'='1", "\\'; drop table spisok; --"};
    for (const std::string& v : values)
        db->insertRow({{"FIO", v}});
    db->insertRow({{"FIO", "100 percent"}});
    db->insertRow({{"FIO", "axb"}});

    for (const std::string& v : values) {
        q2().setSql("select FIO, PR_KEY from spisok where FIO = :VALUE");
        q2().setParam("VALUE", v);
        q2().open();
        ASSERT_EQ(q2().recordCount(), 1u) << v;
        EXPECT_EQ(q2().fieldByName("FIO").asText(), v);
        EXPECT_EQ(q2().sql(), "select FIO, PR_KEY from spisok where FIO = :VALUE");
        q2().close();
    }
    q2().setSql("select FIO from spisok where FIO = :VALUE");
    q2().setParam("VALUE", "' OR '1'='1");
    q2().open();
    EXPECT_EQ(q2().recordCount(), 1u) << "an injection attempt matches only itself";
    q2().close();
    EXPECT_EQ(db->count(), static_cast<long long>(values.size()) + 2);
}

TEST_F(QueryTest, LookUpQueryMakesItsFieldsFromEachResult)
{
    db->exec("insert into kalvet_lasupdate (DATA) values ('2026-06-25 10:00:00')");
    q2().setSql("select `DATA` from `kalvet_lasupdate`");
    q2().open();
    ASSERT_EQ(q2().fieldCount(), 1u);
    EXPECT_EQ(q2().fieldByName("DATA").kind(), FieldKind::DateTime);
    EXPECT_DOUBLE_EQ(q2().fieldByName("DATA").asDateTime(), 46198.0 + 10.0 / 24.0);
    q2().close();
    EXPECT_EQ(q2().fieldCount(), 0u);

    q2().setSql("select 1 as a, 'b' as b");
    q2().open();
    EXPECT_EQ(q2().fieldByPosition(2)->name(), "b");
    EXPECT_EQ(q2().fieldByPosition(3), nullptr);
}

TEST_F(QueryTest, PersistentFieldMissingFromTheResultFailsTheOpenNamingIt)
{
    q1().setSql("select PR_KEY, FIO from spisok");
    EXPECT_EQ(errorOf([&] { q1().open(); }), "SQLQuery1 : Field not found : \"POL\"");
    EXPECT_FALSE(q1().active());
}

TEST_F(QueryTest, StatementErrorCarriesTheServersMessageAndKeepsTheQueryClosed)
{
    q2().setSql("select * from no_such_table");
    const std::string message = errorOf([&] { q2().open(); });
    EXPECT_NE(message.find("no_such_table"), std::string::npos) << message;
    EXPECT_FALSE(q2().active());
    EXPECT_TRUE(session->SQLTransaction1.active());
}

TEST_F(QueryTest, NavigationEndsAndStartsLikeADataset)
{
    person("А");
    person("Б");
    openAll();
    EXPECT_EQ(q1().recNo(), 0u);
    q1().last();
    EXPECT_EQ(q1().recNo(), 1u);
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Б");
    q1().moveTo(5);
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "Б") << "past the end stays on the last row";
    q1().first();
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "А");

    db->clear();
    q1().close();
    session->SQLTransaction1.commit();
    q1().open();
    EXPECT_TRUE(q1().isEmpty());
    EXPECT_EQ(q1().recNo(), 0u);
    EXPECT_TRUE(q1().fieldByName("FIO").isNull());
    q1().last();
    EXPECT_EQ(q1().recNo(), 0u) << "an empty result has no row to move to";
}

TEST_F(QueryTest, NewRowDefaultsFollowTheOperatorsDateSeparator)
{
    struct Case {
        ShortDateFormat format;
        const char* date;
    };
    const Case cases[] = {
        {{DateOrder::DayMonthYear, ".", true, true}, "01.01.2001"},
        {{DateOrder::DayMonthYear, "/", true, true}, ""},
    };
    for (const Case& c : cases) {
        RegisterSession s(db->settings());
        s.setDateFormat(c.format);
        s.SQLQuery1.open();
        s.SQLQuery1.append();
        Query& q = s.SQLQuery1;
        EXPECT_TRUE(q.fieldByName("PR_KEY").isNull());
        for (const FieldDef& f : register_table::fields()) {
            if (f.name == "PR_KEY")
                continue;
            const std::string expected = f.kind == FieldKind::Int32 ? "1" : f.kind == FieldKind::Date ? c.date : "?";
            EXPECT_EQ(q.fieldByName(f.name).asText(), expected) << f.name << " with " << c.format.separator;
        }
        EXPECT_TRUE(q.modified()) << "the defaults count as changes, so the row can be saved untouched";
        q.post();
        saveChanges(q, s.SQLTransaction1);
    }
    EXPECT_EQ(db->count("FIO = '?' and DAY_R = 1 and YEAR_OUT = '?' and PASPORT_KOGDA = '2001-01-01'"), 1);
    EXPECT_EQ(db->count("FIO = '?' and PASPORT_KOGDA is null and RES_SUD_DATE is null"), 1);
}

TEST_F(QueryTest, InsertCancelledUntouchedDisappearsAndMovesKeepTheirTarget)
{
    person("А");
    person("Б");
    person("В");
    q1().setAfterInsert({}); // a row no default touched counts as unchanged
    openAll();
    q1().moveTo(1);
    q1().insert();
    EXPECT_EQ(q1().recordCount(), 4u);
    EXPECT_EQ(q1().recNo(), 1u);
    EXPECT_EQ(q1().state(), DatasetState::Insert);
    EXPECT_TRUE(q1().isEditing());
    q1().moveTo(3); // "В" before the untouched new row goes away
    EXPECT_EQ(q1().recordCount(), 3u);
    EXPECT_EQ(q1().fieldByName("FIO").asText(), "В");
    EXPECT_EQ(q1().pendingChangeCount(), 0u);
}
