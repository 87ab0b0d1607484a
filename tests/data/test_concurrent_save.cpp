// Two operators keep the register at once: each save is checked against the rows the other has
// saved meanwhile. Changes in different columns merge; the same column changed to different
// values, an update of a deleted row and a deletion of a changed row are refused before anything
// is written, with the person, the column titles and both values named, and the next save writes
// the operator's values over the other's. Each change reaches the table exactly once.
#include "test_database.h"

#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/save/save_conflict.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

using namespace kalvet;
using test::TestDatabase;

namespace {

using Value = std::optional<std::string>;

const ColumnTitles kTitles = {
    {"FIO", "Ф.И.О."},
    {"POL", "Пол"},
    {"DAY_R", "День рождения"},
    {"PASPORT_KOGDA", "Паспорт выдан"},
    {"SOB_DATE_LAST", "Собственность, дата"},
    {"YEAR_OUT", "Год выбытия"},
};

class ConcurrentSaveTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("concurrent"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        db->clear();
        db->stopRecordingChanges();
        a = std::make_unique<RegisterSession>(db->settings());
        b = std::make_unique<RegisterSession>(db->settings());
    }

    static void open(RegisterSession& s)
    {
        s.SQLQuery1.close();
        s.SQLQuery1.setSql("select * from spisok order by FIO");
        s.SQLQuery1.open();
    }

    // The message of a refused save; empty when the save went through.
    static std::string save(RegisterSession& s)
    {
        try {
            saveChanges(s.SQLQuery1, s.SQLTransaction1, kTitles);
        } catch (const SaveConflictError& conflict) {
            return conflict.what();
        }
        return {};
    }

    // The message of a save that did not go through, or "error: " and an unexpected error's.
    static std::string refusal(RegisterSession& s)
    {
        try {
            saveChanges(s.SQLQuery1, s.SQLTransaction1, kTitles);
        } catch (const SaveRefusedError& refused) {
            return refused.what();
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
        return {};
    }

    // Waits until another transaction holds the person's row; false after 20 s.
    static bool rowHeld(const std::string& fio)
    {
        Connection probe(db->settings());
        const std::string key = db->value("select PR_KEY from spisok where FIO = '" + fio + "'").value_or("0");
        for (int i = 0; i < 400; ++i) {
            probe.execute("START TRANSACTION");
            try {
                probe.execute("select * from spisok where PR_KEY = " + key + " for update nowait");
                probe.execute("ROLLBACK");
            } catch (const DbError&) {
                probe.execute("ROLLBACK");
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    static Value stored(const std::string& column, const std::string& fio)
    {
        return db->value("select `" + column + "` from spisok where FIO = '" + fio + "' collate utf8mb4_bin");
    }

    inline static std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterSession> a, b;
};

// Sets one column of the person's row; nullopt empties it (NULL).
void set(Query& q, const std::string& fio, const std::string& column, const Value& value)
{
    ASSERT_TRUE(q.locate("FIO", fio)) << fio;
    q.edit();
    if (value)
        q.fieldByName(column).setAsText(*value);
    else
        q.fieldByName(column).clear();
    q.post();
}

void remove(Query& q, const std::string& fio)
{
    ASSERT_TRUE(q.locate("FIO", fio)) << fio;
    q.deleteCurrent();
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

} // namespace

// One person, "Иванов", read by both operators; the first saves, then the second.
struct TwoSessionCase {
    const char* name;
    std::function<void()> prepare; ///< changes the row before both open it
    std::function<void(Query&)> first, second;
    bool refused;
    std::vector<std::string> message; ///< parts of the refusal's message
    /// Checks the table after the second operator's save (and, when refused, after the retry).
    std::function<void()> afterSecond, afterRetry;
};

TEST_F(ConcurrentSaveTest, TableOfTwoSessionCases)
{
    const auto none = [] {};
    const auto expectValue = [](const std::string& column, const std::string& fio, const Value& value) {
        return [=] { EXPECT_EQ(stored(column, fio), value) << column << " of " << fio; };
    };
    const auto both = [](std::function<void()> x, std::function<void()> y) {
        return [=] {
            x();
            y();
        };
    };
    const auto gone
        = [](const std::string& fio) { return [=] { EXPECT_EQ(db->count("FIO = '" + fio + "'"), 0) << fio; }; };

    const std::vector<TwoSessionCase> cases = {
        {"update/update in different columns merge",
         none,
         [](Query& q) { set(q, "Иванов", "FIO", "Иванов И. И."); },
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         false,
         {},
         both(expectValue("POL", "Иванов И. И.", "жен"), expectValue("DAY_R", "Иванов И. И.", "7")),
         none},
        {"the same column to the same value is no conflict",
         none,
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         false,
         {},
         expectValue("POL", "Иванов", "жен"),
         none},
        {"the same column to different values is refused, the retry overwrites",
         none,
         [](Query& q) {
             set(q, "Иванов", "POL", "жен");
             set(q, "Иванов", "LGOTY", "есть");
         },
         [](Query& q) { set(q, "Иванов", "POL", "муж"); },
         true,
         {"Иванов", "Пол: в реестре «жен», у вас «муж»"},
         expectValue("POL", "Иванов", "жен"),
         both(expectValue("POL", "Иванов", "муж"), expectValue("LGOTY", "Иванов", "есть"))},
        {"update of a row deleted meanwhile is refused, the retry puts it back",
         none,
         [](Query& q) { remove(q, "Иванов"); },
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         true,
         {"Иванов: запись удалена другим оператором", "Пол: у вас «жен»"},
         gone("Иванов"),
         both(expectValue("POL", "Иванов", "жен"), expectValue("DAY_R", "Иванов", "7"))},
        {"delete of a row changed meanwhile is refused, the retry deletes it",
         none,
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         [](Query& q) { remove(q, "Иванов"); },
         true,
         {"Иванов: запись изменена другим оператором, а вы её удалили", "Пол: в реестре «жен», у вас «x»"},
         expectValue("POL", "Иванов", "жен"),
         gone("Иванов")},
        {"delete/delete is no conflict",
         none,
         [](Query& q) { remove(q, "Иванов"); },
         [](Query& q) { remove(q, "Иванов"); },
         false,
         {},
         gone("Иванов"),
         none},
        {"NULL to a value on both sides",
         [] { db->exec("update spisok set SOB_DATE_LAST = NULL"); },
         [](Query& q) { set(q, "Иванов", "SOB_DATE_LAST", "2020"); },
         [](Query& q) { set(q, "Иванов", "SOB_DATE_LAST", "2021"); },
         true,
         {"Собственность, дата: в реестре «2020», у вас «2021»"},
         expectValue("SOB_DATE_LAST", "Иванов", "2020"),
         expectValue("SOB_DATE_LAST", "Иванов", "2021")},
        {"a value to NULL against a change of it",
         none,
         [](Query& q) { set(q, "Иванов", "YEAR_OUT", std::nullopt); },
         [](Query& q) { set(q, "Иванов", "YEAR_OUT", "1999"); },
         true,
         {"Год выбытия: в реестре (пусто), у вас «1999»"},
         expectValue("YEAR_OUT", "Иванов", std::nullopt),
         expectValue("YEAR_OUT", "Иванов", "1999")},
        {"NULL differs from the empty text",
         [] { db->exec("update spisok set YEAR_OUT = NULL"); },
         nullptr, // another program writes the empty text
         [](Query& q) { set(q, "Иванов", "YEAR_OUT", "1999"); },
         true,
         {"Год выбытия: в реестре «», у вас «1999»"},
         expectValue("YEAR_OUT", "Иванов", ""),
         expectValue("YEAR_OUT", "Иванов", "1999")},
        {"integer columns conflict by value",
         none,
         [](Query& q) { set(q, "Иванов", "DAY_R", "8"); },
         [](Query& q) { set(q, "Иванов", "DAY_R", "9"); },
         true,
         {"День рождения: в реестре «8», у вас «9»"},
         expectValue("DAY_R", "Иванов", "8"),
         expectValue("DAY_R", "Иванов", "9")},
        {"integer and date columns merge with a text column",
         none,
         [](Query& q) {
             set(q, "Иванов", "DAY_R", "8");
             set(q, "Иванов", "PASPORT_KOGDA", "01.02.2003");
         },
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         false,
         {},
         both(expectValue("DAY_R", "Иванов", "8"),
              both(expectValue("PASPORT_KOGDA", "Иванов", "2003-02-01"), expectValue("POL", "Иванов", "жен"))),
         none},
        {"date columns conflict, shown in the operator's format",
         none,
         [](Query& q) { set(q, "Иванов", "PASPORT_KOGDA", "01.02.2003"); },
         [](Query& q) { set(q, "Иванов", "PASPORT_KOGDA", "05.06.2007"); },
         true,
         {"Паспорт выдан: в реестре «01.02.2003», у вас «05.06.2007»"},
         expectValue("PASPORT_KOGDA", "Иванов", "2003-02-01"),
         expectValue("PASPORT_KOGDA", "Иванов", "2007-06-05")},
        {"values equal under the collation but not exactly conflict",
         none,
         [](Query& q) { set(q, "Иванов", "POL", "Муж "); },
         [](Query& q) { set(q, "Иванов", "POL", "муж"); },
         true,
         {"Пол: в реестре «Муж », у вас «муж»"},
         expectValue("POL", "Иванов", "Муж "),
         expectValue("POL", "Иванов", "муж")},
        {"a change only in letter case is kept exactly by the merge",
         none,
         [](Query& q) { set(q, "Иванов", "PLACE_R", "X"); },
         [](Query& q) { set(q, "Иванов", "POL", "жен"); },
         false,
         {},
         both(expectValue("PLACE_R", "Иванов", "X"), expectValue("POL", "Иванов", "жен")),
         none},
    };

    for (const TwoSessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        db->clear();
        db->exec(test::fullRowInsert("Иванов"));
        db->exec(test::fullRowInsert("Петров"));
        c.prepare();
        open(*a);
        open(*b);

        if (c.first) {
            c.first(a->SQLQuery1);
            ASSERT_EQ(save(*a), "");
        } else {
            db->exec("update spisok set YEAR_OUT = '' where FIO = 'Иванов'");
        }

        c.second(b->SQLQuery1);
        const std::size_t pending = b->SQLQuery1.pendingChangeCount();
        const std::string message = save(*b);
        EXPECT_EQ(!message.empty(), c.refused) << message;
        for (const std::string& part : c.message)
            EXPECT_TRUE(contains(message, part)) << "«" << part << "» not in:\n" << message;
        c.afterSecond();
        EXPECT_EQ(db->count("FIO = 'Петров'"), 1) << "other rows untouched";
        if (c.refused) {
            EXPECT_EQ(b->SQLQuery1.pendingChangeCount(), pending) << "every change kept";
            EXPECT_TRUE(b->SQLQuery1.active());
            EXPECT_EQ(save(*b), "") << "the conflict was shown once: the retry writes";
            c.afterRetry();
            EXPECT_EQ(b->SQLQuery1.pendingChangeCount(), 0u);
        }
        EXPECT_LE(db->count("FIO like 'Иванов%'"), 1) << "no row doubled";
    }
}

TEST_F(ConcurrentSaveTest, OneConflictingRowWritesNothingAndTheRetryWritesEachChangeOnce)
{
    for (const char* fio : {"Антонов", "Борисов", "Васильев", "Григорьев"})
        db->exec(test::fullRowInsert(fio));
    db->recordChanges(); // before the sessions read the table: a trigger waits for their transactions
    open(*a);
    open(*b);

    Query& q = b->SQLQuery1;
    set(q, "Антонов", "FIO", "Антонов-Б");
    set(q, "Борисов", "POL", "муж");
    remove(q, "Васильев");
    q.append();
    q.fieldByName("FIO").setAsText("Новиков");
    q.post();

    db->exec("update spisok set POL = 'жен' where FIO = 'Борисов'");
    db->forgetRecordedChanges();
    const std::string message = save(*b);
    EXPECT_TRUE(contains(message, "Борисов:\n  Пол: в реестре «жен», у вас «муж»")) << message;
    EXPECT_FALSE(contains(message, "Антонов")) << message;
    EXPECT_TRUE(db->recordedChanges().empty()) << "nothing written";
    EXPECT_EQ(q.pendingChangeCount(), 4u);
    EXPECT_FALSE(b->SQLTransaction1.active()) << "rolled back: the rows are not kept locked";

    // The other operator can write the rows at once: the refused save left no lock behind.
    a->MySQL55Connection1.execute("SET SESSION innodb_lock_wait_timeout = 2");
    open(*a);
    set(a->SQLQuery1, "Григорьев", "POL", "жен");
    set(a->SQLQuery1, "Антонов", "LGOTY", "есть");
    ASSERT_EQ(save(*a), "");

    EXPECT_EQ(save(*b), "");
    EXPECT_EQ(db->recordedChanges(),
              (std::vector<std::string>{"update Григорьев", "update Антонов", "update Антонов-Б", "update Борисов",
                                        "delete Васильев", "insert Новиков"}));
    EXPECT_EQ(stored("POL", "Борисов"), "муж");
    EXPECT_EQ(stored("LGOTY", "Антонов-Б"), "есть") << "merged with the other's later change";
    EXPECT_EQ(db->count(), 4);
}

TEST_F(ConcurrentSaveTest, AConflictChangedAgainAfterItWasShownIsShownAgain)
{
    db->exec(test::fullRowInsert("Иванов"));
    open(*a);
    open(*b);
    set(a->SQLQuery1, "Иванов", "POL", "жен");
    ASSERT_EQ(save(*a), "");
    set(b->SQLQuery1, "Иванов", "POL", "муж");
    ASSERT_TRUE(contains(save(*b), "в реестре «жен»"));

    set(a->SQLQuery1, "Иванов", "POL", "ж");
    ASSERT_EQ(save(*a), "");
    const std::string again = save(*b);
    EXPECT_TRUE(contains(again, "Пол: в реестре «ж», у вас «муж»")) << again;
    EXPECT_EQ(stored("POL", "Иванов"), "ж");

    EXPECT_EQ(save(*b), "");
    EXPECT_EQ(stored("POL", "Иванов"), "муж");
}

TEST_F(ConcurrentSaveTest, TheGridShowsTheMergedRowAfterTheSave)
{
    db->exec(test::fullRowInsert("Иванов"));
    open(*a);
    open(*b);
    set(a->SQLQuery1, "Иванов", "LGOTY", "есть");
    ASSERT_EQ(save(*a), "");
    set(b->SQLQuery1, "Иванов", "POL", "жен");
    ASSERT_EQ(b->SQLQuery1.fieldByName("LGOTY").asText(), "x");
    ASSERT_EQ(save(*b), "");

    Query& q = b->SQLQuery1;
    ASSERT_TRUE(q.locate("FIO", "Иванов"));
    EXPECT_EQ(q.fieldByName("LGOTY").asText(), "есть");
    EXPECT_EQ(q.fieldByName("POL").asText(), "жен");
}

TEST_F(ConcurrentSaveTest, ManyConflictsAreCountedNotAllListed)
{
    for (int i = 0; i < 12; ++i)
        db->exec(test::fullRowInsert("Человек " + std::to_string(i + 10)));
    open(*a);
    open(*b);
    for (int i = 0; i < 12; ++i) {
        set(a->SQLQuery1, "Человек " + std::to_string(i + 10), "POL", "жен");
        set(b->SQLQuery1, "Человек " + std::to_string(i + 10), "POL", "муж");
    }
    ASSERT_EQ(save(*a), "");
    const std::string message = save(*b);
    EXPECT_TRUE(contains(message, "Человек 19")) << message;
    EXPECT_FALSE(contains(message, "Человек 20")) << message;
    EXPECT_TRUE(contains(message, "…и ещё записей: 2.")) << message;
}

// Two saves that lock the same rows in opposite order: the server ends the deadlock by rolling back
// one of them. That save is run once more by itself; its fresh locking read waits for the other
// and then merges or refuses as with any other operator's change. Never an unexpected error.
TEST_F(ConcurrentSaveTest, ADeadlockedSaveRunsOnceMoreAndMergesOrRefuses)
{
    for (const bool sameColumn : {false, true}) {
        SCOPED_TRACE(sameColumn ? "the same column: refused" : "other columns: merged");
        SetUp();
        for (const char* fio : {"Иванов", "Петров", "Запасов-1", "Запасов-2", "Запасов-3", "Запасов-4"})
            db->exec(test::fullRowInsert(fio));
        open(*a);
        set(a->SQLQuery1, "Иванов", "OTDEL", "А");
        set(a->SQLQuery1, "Петров", "OTDEL", "А");

        // The other operator's transaction: heavier (rows written), so the server picks this save
        // as the deadlock's victim; it holds Петров.
        Connection other(db->settings());
        other.execute("START TRANSACTION");
        other.execute("update spisok set DAY_R = DAY_R + 1 where FIO like 'Запасов%'");
        const std::string column = sameColumn ? "OTDEL" : "POL";
        other.execute("update spisok set " + column + " = 'Б' where FIO = 'Петров'");

        std::string result = "not finished";
        std::thread saving([&] { result = refusal(*a); }); // locks Иванов, then waits for Петров
        const bool held = rowHeld("Иванов");
        if (held)
            other.execute("update spisok set " + column + " = 'Б' where FIO = 'Иванов'"); // the deadlock
        other.execute("COMMIT");
        saving.join();
        ASSERT_TRUE(held) << "the save never locked its first row";

        if (sameColumn) {
            EXPECT_TRUE(contains(result, "Изменения не записаны: другие операторы изменили")) << result;
            EXPECT_TRUE(contains(result, "Иванов")) << result;
            EXPECT_EQ(a->SQLQuery1.pendingChangeCount(), 2u);
            EXPECT_EQ(stored("OTDEL", "Иванов"), Value("Б"));
        } else {
            EXPECT_EQ(result, "");
            for (const char* fio : {"Иванов", "Петров"}) {
                EXPECT_EQ(stored("OTDEL", fio), Value("А")) << fio;
                EXPECT_EQ(stored("POL", fio), Value("Б")) << fio;
            }
        }
    }
}

// Held longer than a lock may be waited for, the rows refuse the save and its rerun alike: the
// operator reads that another operator was saving them, and nothing is lost.
TEST_F(ConcurrentSaveTest, RowsHeldThroughTheRerunRefuseTheSaveWithNothingLost)
{
    db->exec(test::fullRowInsert("Иванов"));
    open(*a);
    set(a->SQLQuery1, "Иванов", "OTDEL", "А");
    a->MySQL55Connection1.execute("SET SESSION innodb_lock_wait_timeout = 1");
    Connection other(db->settings());
    other.execute("START TRANSACTION");
    other.execute("update spisok set POL = 'Б' where FIO = 'Иванов'");

    const std::string result = refusal(*a);
    EXPECT_TRUE(contains(result, "в тот же момент другой оператор записывал те же записи")) << result;
    EXPECT_TRUE(contains(result, "Ваши изменения не потеряны")) << result;
    EXPECT_EQ(a->SQLQuery1.pendingChangeCount(), 1u);
    EXPECT_TRUE(a->SQLQuery1.active());

    other.execute("COMMIT");
    EXPECT_EQ(refusal(*a), "");
    EXPECT_EQ(stored("OTDEL", "Иванов"), Value("А"));
    EXPECT_EQ(stored("POL", "Иванов"), Value("Б"));
}
