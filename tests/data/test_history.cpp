// The history of changes, kept by the server's triggers: every row a save (or any other client)
// adds, changes or deletes gets exactly one entry in the statement's own transaction, with the
// database account, what the program said of its operator, and each changed column's values. A
// save that does not go through leaves no entry of its own; its retry writes each once. The
// program reads a row's history and the deleted persons, restores a person and puts an old value
// back as pending changes; a database without the history keeps working and says so.
#include "test_database.h"

#include "host_command.h"
#include "tcp_proxy.h"

#include "data/dataset/field.h"
#include "data/dataset/register_table.h"
#include "data/history/change_history.h"
#include "data/history/history_reader.h"
#include "data/history/history_restore.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <regex>
#include <sstream>
#include <thread>
#include <unistd.h>

using namespace kalvet;
using test::TcpProxy;
using test::TestDatabase;

namespace {

using Value = std::optional<std::string>;

const change_history::OperatorIdentity kIdentity{"o'brien \\ \"Иванова\"", "PC-12", "2026.6.25"};

/// One entry as the test's own connection reads it back.
struct Entry {
    std::string kind, rowKey, dbUser;
    Value osUser, computer, version, restoredFrom, fio;
    std::map<std::string, std::pair<Value, Value>> values;

    /// "kind fio: COLUMN old>new, …" for the columns that hold a value before or after.
    std::string summary() const
    {
        std::string out = kind + " " + fio.value_or("") + ":";
        const auto text = [](const Value& v) { return v ? *v : std::string("∅"); };
        for (const auto& [column, change] : values)
            if (change.first || change.second)
                out += " " + column + " " + text(change.first) + ">" + text(change.second);
        return out;
    }
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class HistoryTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("history"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        session.reset();
        db->clear();
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            db->exec(test::fullRowInsert(fio));
        clearHistory();
        session = newSession(db->settings());
    }

    void TearDown() override { session.reset(); }

    static void clearHistory() { db->exec("delete from kalvet_history"); }

    static std::unique_ptr<RegisterSession> newSession(const ConnectionSettings& settings)
    {
        auto s = std::make_unique<RegisterSession>(settings);
        s->setOperatorIdentity(kIdentity);
        s->SQLQuery1.setSql("select * from spisok order by FIO");
        s->SQLQuery1.open();
        return s;
    }

    static std::vector<Entry> entries()
    {
        std::vector<Entry> out;
        std::map<std::string, std::size_t> byId;
        for (const auto& r : db->rows("select id, kind, row_key, db_user, os_user, computer, program_version, "
                                      "restored_from, fio from kalvet_history order by id")) {
            byId[*r[0]] = out.size();
            out.push_back({*r[1], *r[2], *r[3], r[4], r[5], r[6], r[7], r[8], {}});
        }
        for (const auto& r : db->rows("select entry_id, column_name, old_value, new_value from kalvet_history_values"))
            out.at(byId.at(*r[0])).values[*r[1]] = {r[2], r[3]};
        return out;
    }

    static std::vector<std::string> summaries()
    {
        std::vector<std::string> out;
        for (const Entry& e : entries())
            out.push_back(e.summary());
        return out;
    }

    static std::string keyOf(const std::string& fio)
    {
        return db->value("select PR_KEY from spisok where FIO = '" + fio + "' collate utf8mb4_bin").value_or("");
    }

    void set(const std::string& fio, const std::string& column, const std::string& value)
    {
        Query& q = session->SQLQuery1;
        ASSERT_TRUE(q.locate("FIO", fio)) << fio;
        q.edit();
        q.fieldByName(column).setAsText(value);
        q.post();
    }

    void remove(const std::string& fio)
    {
        ASSERT_TRUE(session->SQLQuery1.locate("FIO", fio)) << fio;
        session->SQLQuery1.deleteCurrent();
    }

    void addRow(const std::string& fio)
    {
        Query& q = session->SQLQuery1;
        q.append();
        q.fieldByName("FIO").setAsText(fio);
        q.post();
    }

    // The notice of a save, or "error: " and its message.
    std::string save()
    {
        try {
            return saveChanges(session->SQLQuery1, session->SQLTransaction1);
        } catch (const DbError& e) {
            return std::string("error: ") + e.what();
        }
    }

    inline static std::unique_ptr<TestDatabase> db;
    std::unique_ptr<RegisterSession> session;
};

// The values fullRowInsert gives every column of a row, as the history holds them.
std::string fullRowSummary(const std::string& kind, const std::string& fio, bool added)
{
    std::map<std::string, std::string> values;
    for (const FieldDef& f : register_table::fields()) {
        if (f.name == register_table::kKeyField)
            continue;
        values[f.name] = f.name == "FIO" ? fio
            : f.name == "FILIAL"         ? "СО-1"
            : f.kind == FieldKind::Int32 ? "7"
            : f.kind == FieldKind::Date  ? "2020-03-04"
                                         : "x";
    }
    std::string out = kind + " " + fio + ":";
    for (const auto& [column, value] : values)
        out += " " + column + " " + (added ? "∅>" + value : value + ">∅");
    return out;
}

} // namespace

TEST_F(HistoryTest, ASaveOfUpdatesInsertsAndDeletesGivesExactlyTheEntriesExpected)
{
    db->exec(test::fullRowInsert("Григорьев"));
    session->SQLQuery1.close();
    session->SQLQuery1.open();
    clearHistory();
    const std::string antonov = keyOf("Антонов"), borisov = keyOf("Борисов"), vasiliev = keyOf("Васильев");
    set("Антонов", "PASPORT", "4510 123456");
    set("Антонов", "FIO", "АНТОНОВ"); // a change of case only is a change
    set("Борисов", "PASPORT_KOGDA", "05.06.2021");
    set("Григорьев", "POL", "x"); // its own value again: the row is written unchanged
    remove("Васильев");
    addRow("Новиков");
    EXPECT_EQ(save(), "");

    const std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 4u) << "one entry per row that changed; none for a row written unchanged";
    EXPECT_EQ(got[0].summary(), "changed АНТОНОВ: FIO Антонов>АНТОНОВ PASPORT x>4510 123456");
    EXPECT_EQ(got[0].rowKey, antonov);
    EXPECT_EQ(got[1].summary(), "changed Борисов: PASPORT_KOGDA 2020-03-04>2021-06-05");
    EXPECT_EQ(got[1].rowKey, borisov);
    EXPECT_EQ(got[2].summary(), fullRowSummary("deleted", "Васильев", false));
    EXPECT_EQ(got[2].rowKey, vasiliev);
    EXPECT_EQ(got[2].values.size(), 43u) << "every column of a deleted row";
    EXPECT_EQ(got[3].kind, "added");
    EXPECT_EQ(got[3].rowKey, keyOf("Новиков")) << "the key the server gave the new row";
    EXPECT_EQ(got[3].values.size(), 43u) << "every column of an added row";
    EXPECT_EQ(got[3].values.at("FIO"), std::make_pair(Value(), Value("Новиков")));
    EXPECT_EQ(got[3].values.at("DAY_R"), std::make_pair(Value(), Value("1"))) << "the new-row default";

    // The grid holds the same key for the new row: the triggers' own inserts left it alone.
    Query& q = session->SQLQuery1;
    ASSERT_TRUE(q.locate("FIO", "Новиков"));
    EXPECT_EQ(q.fieldByName("PR_KEY").asText(), got[3].rowKey);

    const std::string account = *db->value("select user()");
    for (const Entry& e : got) {
        EXPECT_EQ(e.dbUser, account);
        EXPECT_EQ(e.osUser, Value(kIdentity.osUser)) << "quotes and backslashes arrive as they are";
        EXPECT_EQ(e.computer, Value(kIdentity.computer));
        EXPECT_EQ(e.version, Value(kIdentity.version));
        EXPECT_EQ(e.restoredFrom, Value());
    }
    EXPECT_EQ(save(), "");
    EXPECT_EQ(entries().size(), 4u) << "a save with nothing to write writes no entry";
}

// The update trigger finds the changed columns by one bit each, tested by groups: every column,
// changed alone, is recorded alone with its values; changed all at once, every one is recorded.
TEST_F(HistoryTest, EveryColumnChangedAloneIsRecordedAloneAndAllChangedAtOnceAreAllRecorded)
{
    const std::string key = keyOf("Антонов");
    const auto newValue = [](const FieldDef& f) {
        return f.kind == FieldKind::Int32 ? std::string("8")
            : f.kind == FieldKind::Date   ? std::string("2021-05-06")
                                          : std::string("y");
    };
    std::string everyColumn;
    for (const FieldDef& f : register_table::fields()) {
        if (f.name == register_table::kKeyField)
            continue;
        clearHistory();
        const std::string value = newValue(f);
        const std::string old = *db->value("select `" + f.name + "` from spisok where PR_KEY = " + key);
        db->exec("update spisok set `" + f.name + "` = '" + value + "' where PR_KEY = " + key);
        const std::vector<Entry> got = entries();
        ASSERT_EQ(got.size(), 1u) << f.name;
        EXPECT_EQ(got[0].values.size(), 1u) << f.name;
        const auto recorded = got[0].values.find(f.name);
        ASSERT_NE(recorded, got[0].values.end()) << f.name;
        EXPECT_EQ(recorded->second, std::make_pair(Value(old), Value(value))) << f.name;
        db->exec("update spisok set `" + f.name + "` = '" + old + "' where PR_KEY = " + key);
        everyColumn += (everyColumn.empty() ? "`" : ", `") + f.name + "` = '" + value + "'";
    }
    clearHistory();
    db->exec("update spisok set " + everyColumn + " where PR_KEY = " + key);
    const std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].values.size(), register_table::fields().size() - 1) << "every column but the key";
}

TEST_F(HistoryTest, AChangeFromTheCommandLineIsRecordedWithItsAccountAndNothingElse)
{
    const std::string settings = test::hostPath(std::getenv("KALVET_TEST_CNF"));
    const test::HostResult result = test::runOnHost(
        "mariadb --defaults-file=" + test::shellQuoted(settings) + " --default-character-set=utf8mb4 "
            + test::shellQuoted(db->name()) + " -e \"update spisok set OTDEL = 'ОТД-2' where FIO = 'Борисов'\"",
        std::chrono::seconds(60));
    ASSERT_EQ(result.status, 0) << result.errors;
    const std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].summary(), "changed Борисов: OTDEL x>ОТД-2");
    EXPECT_TRUE(contains(got[0].dbUser, db->settings().user + "@")) << got[0].dbUser;
    EXPECT_EQ(got[0].osUser, Value()) << "the command line tells nothing of its operator";
    EXPECT_EQ(got[0].version, Value());
}

TEST_F(HistoryTest, TheOperatorIsToldAgainAfterTheConnectionWasMadeAnew)
{
    const std::string id = *db->value("select id from information_schema.processlist where db = '" + db->name()
                                      + "' and id <> connection_id()");
    db->exec("kill " + id);
    set("Антонов", "OTDEL", "А");
    EXPECT_EQ(save(), "") << "the lost connection is made again before anything is written";
    const std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].osUser, Value(kIdentity.osUser));
    EXPECT_EQ(got[0].computer, Value(kIdentity.computer));
}

// Saves that do not go through leave no entry; the one that does writes one per change.
TEST_F(HistoryTest, ARefusedSaveAndARolledBackSaveLeaveNoEntryAndTheRetryWritesEachOnce)
{
    // Refused before anything is written: another operator changed the same column meanwhile.
    set("Антонов", "OTDEL", "А");
    set("Борисов", "OTDEL", "А");
    db->exec("update spisok set OTDEL = 'Б' where FIO = 'Антонов'");
    clearHistory();
    EXPECT_TRUE(contains(save(), "error: ")) << "refused";
    EXPECT_TRUE(entries().empty());

    // Rolled back after a write: the third row's value is too long for the server.
    set("Васильев", "OTDEL", std::string(11, 'z'));
    EXPECT_TRUE(contains(save(), "error: ")) << "refused by the server";
    EXPECT_TRUE(entries().empty()) << "the rows written before it were rolled back with their entries";

    set("Васильев", "OTDEL", "В");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(summaries(),
              (std::vector<std::string>{"changed Антонов: OTDEL Б>А", "changed Борисов: OTDEL x>А",
                                        "changed Васильев: OTDEL x>В"}));
}

TEST_F(HistoryTest, ADeadlockedSaveRunOnceMoreWritesOneEntryPerChange)
{
    for (const char* fio : {"Запасов-1", "Запасов-2"})
        db->exec(test::fullRowInsert(fio));
    session->SQLQuery1.close();
    session->SQLQuery1.open();
    clearHistory();
    set("Антонов", "OTDEL", "А");
    set("Борисов", "OTDEL", "А");

    // Another transaction, heavier, holds Борисов; the save locks Антонов, then waits for it.
    Connection other(db->settings());
    other.execute("START TRANSACTION");
    other.execute("update spisok set DAY_R = 8 where FIO like 'Запасов%'");
    other.execute("update spisok set POL = 'Б' where FIO = 'Борисов'");
    std::string result = "not finished";
    std::thread saving([&] { result = save(); });
    bool held = false;
    Connection probe(db->settings());
    for (int i = 0; i < 400 && !held; ++i) {
        probe.execute("START TRANSACTION");
        try {
            probe.execute("select * from spisok where PR_KEY = " + keyOf("Антонов") + " for update nowait");
        } catch (const DbError&) {
            held = true;
        }
        probe.execute("ROLLBACK");
        if (!held)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (held)
        other.execute("update spisok set POL = 'Б' where FIO = 'Антонов'"); // the deadlock
    other.execute("COMMIT");
    saving.join();
    ASSERT_TRUE(held) << "the save never locked its first row";
    EXPECT_EQ(result, "");

    std::vector<std::string> got = summaries();
    std::sort(got.begin(), got.end());
    EXPECT_EQ(got,
              (std::vector<std::string>{"changed Антонов: OTDEL x>А", "changed Антонов: POL x>Б",
                                        "changed Борисов: OTDEL x>А", "changed Борисов: POL x>Б",
                                        "changed Запасов-1: DAY_R 7>8", "changed Запасов-2: DAY_R 7>8"}));
}

TEST_F(HistoryTest, ALostCommitDecidedEitherWayLeavesOneEntryPerWrittenChange)
{
    for (const auto mode : {TcpProxy::Mode::DropCommitAnswer, TcpProxy::Mode::DropCommit}) {
        SCOPED_TRACE(mode == TcpProxy::Mode::DropCommit ? "found not written" : "found written");
        SetUp();
        TcpProxy proxy(static_cast<unsigned short>(db->settings().port));
        session = newSession(db->settingsThrough(proxy.port()));
        set("Антонов", "OTDEL", "А");
        remove("Борисов");
        proxy.loseNextCommit(mode);
        const std::string first = save();
        EXPECT_EQ(proxy.lostCommits(), 1);
        if (mode == TcpProxy::Mode::DropCommit) {
            EXPECT_TRUE(contains(first, "изменения не записаны")) << first;
            EXPECT_TRUE(entries().empty());
        }
        EXPECT_EQ(save(), "");
        const std::vector<std::string> got = summaries();
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0], "changed Антонов: OTDEL x>А");
        EXPECT_EQ(got[1], fullRowSummary("deleted", "Борисов", false));
        session.reset();
    }
}

TEST_F(HistoryTest, TheRowHistoryListsEveryEntryNewestFirstWithItsValuesInColumnOrder)
{
    const std::string key = keyOf("Антонов");
    set("Антонов", "SNILS", "111");
    ASSERT_EQ(save(), "");
    set("Антонов", "SNILS", "222");
    set("Антонов", "DAY_R", "9");
    set("Антонов", "FIO", "Антонов-2");
    set("Борисов", "SNILS", "333");
    ASSERT_EQ(save(), "");

    const std::vector<HistoryEntry> history = readRowHistory(session->SQLQuery2, key);
    ASSERT_EQ(history.size(), 2u);
    EXPECT_EQ(history[0].kind, HistoryKind::Changed);
    EXPECT_EQ(history[0].fullName, "Антонов-2");
    ASSERT_EQ(history[0].values.size(), 3u);
    EXPECT_EQ(history[0].values[0].column, "FIO");
    EXPECT_EQ(history[0].values[1].column, "DAY_R");
    EXPECT_EQ(history[0].values[1].oldValue, Value("7"));
    EXPECT_EQ(history[0].values[1].newValue, Value("9"));
    EXPECT_EQ(history[0].values[2].column, "SNILS");
    ASSERT_EQ(history[1].values.size(), 1u);
    EXPECT_EQ(history[1].values[0].oldValue, Value("x"));
    EXPECT_EQ(history[1].values[0].newValue, Value("111"));
    EXPECT_EQ(history[0].osUser, kIdentity.osUser);
    EXPECT_EQ(history[0].account, *db->value("select user()"));
    EXPECT_FALSE(session->SQLQuery2.active()) << "the look-up query is left closed";
    EXPECT_TRUE(readRowHistory(session->SQLQuery2, "999999999").empty());
}

TEST_F(HistoryTest, DeletedPersonsAreFoundByPeriodAndTheLiteralBeginningOfTheName)
{
    db->exec(test::fullRowInsert("100%_Петров"));
    db->exec(test::fullRowInsert("100 Сидоров"));
    session->SQLQuery1.close();
    session->SQLQuery1.open();
    for (const char* fio : {"Антонов", "100%_Петров", "100 Сидоров"})
        remove(fio);
    ASSERT_EQ(save(), "");

    const DateTime from{{2000, 1, 1}}, to{{2100, 1, 1}};
    const auto names = [&](DeletedPersonsSearch search) {
        std::vector<std::string> out;
        for (const HistoryEntry& e : findDeletedPersons(session->SQLQuery2, search))
            out.push_back(e.fullName);
        std::sort(out.begin(), out.end());
        return out;
    };
    EXPECT_EQ(names({from, to, ""}), (std::vector<std::string>{"100 Сидоров", "100%_Петров", "Антонов"}));
    EXPECT_EQ(names({from, to, "100%_"}), (std::vector<std::string>{"100%_Петров"})) << "% and _ taken literally";
    EXPECT_EQ(names({from, to, "ант"}), (std::vector<std::string>{"Антонов"})) << "as the name search: any case";
    EXPECT_TRUE(names({{{1990, 1, 1}}, from, ""}).empty()) << "nothing deleted in that period";
    // The period's beginning is in it, its end is not.
    const DateTime first = *parseSqlDateTime(*db->value("select min(changed_utc) from kalvet_history"));
    EXPECT_EQ(names({first, to, ""}).size(), 3u);
    EXPECT_TRUE(names({from, first, ""}).empty());
    const std::vector<HistoryEntry> found = findDeletedPersons(session->SQLQuery2, {from, to, "Антонов"});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_TRUE(found[0].values.empty()) << "values are read when a person is restored";
    EXPECT_EQ(found[0].restoredAs, Value());
    EXPECT_EQ(readEntryValues(session->SQLQuery2, found[0].id).size(), 43u);
}

TEST_F(HistoryTest, ARestoredPersonIsAPendingRowThatTheNextSaveWritesOnceAsRestored)
{
    const std::string oldKey = keyOf("Антонов");
    set("Антонов", "PASPORT_KOGDA", "07.08.2019");
    ASSERT_EQ(save(), "");
    remove("Антонов");
    ASSERT_EQ(save(), "");
    const DateTime from{{2000, 1, 1}}, to{{2100, 1, 1}};
    const std::vector<HistoryEntry> deleted = findDeletedPersons(session->SQLQuery2, {from, to, "Антонов"});
    ASSERT_EQ(deleted.size(), 1u);

    Query& q = session->SQLQuery1;
    const std::size_t rows = q.recordCount();
    restoreDeletedPerson(q, deleted[0], readEntryValues(session->SQLQuery2, deleted[0].id));
    EXPECT_EQ(q.recordCount(), rows + 1);
    EXPECT_EQ(q.recNo(), rows) << "the restored row is the current one, after the last";
    EXPECT_EQ(q.fieldByName("FIO").asText(), "Антонов");
    EXPECT_EQ(q.fieldByName("PASPORT_KOGDA").asText(), "07.08.2019");
    EXPECT_TRUE(q.fieldByName("PR_KEY").isNull()) << "a new row: the server gives it a key";
    EXPECT_EQ(q.pendingChangeCount(), 1u);
    EXPECT_EQ(db->count("FIO = 'Антонов'"), 0) << "nothing written before the save";
    addRow("Новиков"); // a plain new row in the same save stays "added"

    const std::size_t before = entries().size();
    EXPECT_EQ(save(), "");
    EXPECT_EQ(save(), "") << "written once";
    EXPECT_EQ(db->count("FIO = 'Антонов' and PASPORT_KOGDA = '2019-08-07' and OTDEL = 'x'"), 1);
    const std::vector<Entry> all = entries();
    const std::vector<Entry> got(all.begin() + static_cast<std::ptrdiff_t>(before), all.end());
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].kind, "restored");
    EXPECT_EQ(got[0].restoredFrom, Value(oldKey));
    EXPECT_EQ(got[0].rowKey, keyOf("Антонов"));
    EXPECT_NE(got[0].rowKey, oldKey);
    EXPECT_EQ(got[0].values.at("PASPORT_KOGDA"), std::make_pair(Value(), Value("2019-08-07")));
    EXPECT_EQ(got[1].kind, "added");
    EXPECT_EQ(got[1].restoredFrom, Value());
    const std::vector<HistoryEntry> again = findDeletedPersons(session->SQLQuery2, {from, to, "Антонов"});
    ASSERT_EQ(again.size(), 1u);
    EXPECT_EQ(again[0].restoredAs, Value(keyOf("Антонов"))) << "the deletion knows it was restored";
}

TEST_F(HistoryTest, ARestoredRowWhoseInsertIsRefusedMarksNoOtherRowRestored)
{
    remove("Антонов");
    ASSERT_EQ(save(), "");
    const std::vector<HistoryEntry> deleted = readRowHistory(
        session->SQLQuery2, db->value("select row_key from kalvet_history where kind = 'deleted'").value_or(""));
    ASSERT_EQ(deleted.size(), 1u);
    std::vector<HistoryValue> values = deleted[0].values;
    for (HistoryValue& v : values)
        if (v.column == "OTDEL")
            v.oldValue = std::string(11, 'z'); // too long for the column: the server refuses the insert
    Query& q = session->SQLQuery1;
    restoreDeletedPerson(q, deleted[0], values);
    EXPECT_TRUE(contains(save(), "error: "));
    q.deleteCurrent(); // the operator gives the restored row up
    addRow("Новиков");
    clearHistory();
    EXPECT_EQ(save(), "");
    const std::vector<Entry> got = entries();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].kind, "added") << "the refused insert's mark did not outlive it";
}

TEST_F(HistoryTest, AnOldValuePutBackIsAPendingEditThatTheNextSaveWritesOnce)
{
    const std::string key = keyOf("Борисов");
    set("Борисов", "PASPORT", "4510 999999");
    set("Борисов", "PASPORT_KOGDA", "01.02.2022");
    ASSERT_EQ(save(), "");
    const std::vector<HistoryEntry> history = readRowHistory(session->SQLQuery2, key);
    ASSERT_EQ(history.size(), 1u);

    Query& q = session->SQLQuery1;
    ASSERT_TRUE(q.locate("PR_KEY", key));
    for (const HistoryValue& v : history[0].values)
        putBackValue(q, key, v.column, v.oldValue);
    EXPECT_EQ(q.fieldByName("PASPORT").asText(), "x");
    EXPECT_EQ(q.fieldByName("PASPORT_KOGDA").asText(), "04.03.2020");
    EXPECT_EQ(q.pendingChangeCount(), 1u);
    EXPECT_EQ(*db->value("select PASPORT from spisok where PR_KEY = " + key), "4510 999999") << "not yet written";

    clearHistory();
    EXPECT_EQ(save(), "");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(summaries(),
              (std::vector<std::string>{"changed Борисов: PASPORT 4510 999999>x PASPORT_KOGDA 2022-02-01>2020-03-04"}));

    // Only into the row whose history it is.
    ASSERT_TRUE(q.locate("FIO", "Антонов"));
    try {
        putBackValue(q, key, "PASPORT", std::string("y"));
        ADD_FAILURE() << "put into another row";
    } catch (const DbError& e) {
        EXPECT_TRUE(contains(e.what(), "больше не текущая")) << e.what();
    }
    EXPECT_EQ(q.pendingChangeCount(), 0u);
}

// An empty text and NULL are two values: the one the history holds is the one put back, and the
// next save writes exactly it. A required column takes an empty text back as it held it.
TEST_F(HistoryTest, AnEmptyTextAndNullArePutBackAsTheyWere)
{
    struct Case {
        const char* column;
        const char* earlier; // SQL for the earlier value
        Value stored;
    };
    for (const Case& c : {Case{"SOB_DATE_LAST", "''", std::string()}, Case{"SOB_DATE_LAST", "NULL", std::nullopt},
                          Case{"PASPORT", "''", std::string()}}) {
        const std::string column = c.column;
        SCOPED_TRACE(column + " " + c.earlier);
        const std::string key = keyOf("Борисов");
        db->exec("update spisok set " + column + " = " + c.earlier + " where PR_KEY = " + key);
        session = newSession(db->settings());
        set("Борисов", column, "4510 999999");
        ASSERT_EQ(save(), "");
        const std::vector<HistoryEntry> history = readRowHistory(session->SQLQuery2, key);
        ASSERT_GE(history.size(), 1u);
        ASSERT_EQ(history[0].values.size(), 1u);
        const HistoryValue& changed = history[0].values[0];
        ASSERT_EQ(changed.column, column);
        ASSERT_EQ(changed.oldValue, c.stored) << "the history tells the two apart";

        Query& q = session->SQLQuery1;
        ASSERT_TRUE(q.locate("PR_KEY", key));
        putBackValue(q, key, changed.column, changed.oldValue);
        EXPECT_EQ(q.fieldByName(column).isNull(), !c.stored);
        EXPECT_EQ(q.fieldByName(column).asText(), "");
        EXPECT_EQ(q.pendingChangeCount(), 1u);
        clearHistory();
        EXPECT_EQ(save(), "");
        EXPECT_EQ(save(), "");
        EXPECT_EQ(db->rows("select " + column + " from spisok where PR_KEY = " + key),
                  (std::vector<std::vector<Value>>{{c.stored}}));
        EXPECT_EQ(summaries(),
                  std::vector<std::string>{"changed Борисов: " + column + " 4510 999999>" + (c.stored ? "" : "∅")});
        db->exec("update spisok set " + column + " = 'x' where PR_KEY = " + key);
    }
}

// A value of another kind is checked as the operator's typed one is: what is not of the column's
// kind is refused, and nothing is put into the row.
TEST_F(HistoryTest, AValuePutBackIsCheckedForItsColumnsKind)
{
    const std::string key = keyOf("Борисов");
    Query& q = session->SQLQuery1;
    ASSERT_TRUE(q.locate("PR_KEY", key));
    for (const auto& [column, stored] : std::vector<std::pair<std::string, std::string>>{
             {"PASPORT_KOGDA", ""}, {"PASPORT_KOGDA", "2020-02-30"}, {"YEAR_R", ""}, {"YEAR_R", "19x7"}}) {
        SCOPED_TRACE(column + " '" + stored + "'");
        EXPECT_THROW(putBackValue(q, key, column, stored), ConversionError);
        EXPECT_FALSE(q.isEditing());
        EXPECT_EQ(q.pendingChangeCount(), 0u);
        EXPECT_EQ(q.fieldByName(column).asText(), column == "YEAR_R" ? "7" : "04.03.2020");
    }
    // Its own kind's values go in as typed ones would.
    putBackValue(q, key, "PASPORT_KOGDA", std::string("2019-12-31"));
    putBackValue(q, key, "YEAR_R", std::string("1957"));
    EXPECT_EQ(q.fieldByName("PASPORT_KOGDA").asText(), "31.12.2019");
    EXPECT_EQ(q.fieldByName("YEAR_R").asInt32(), 1957);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(db->count("PASPORT_KOGDA = '2019-12-31' and YEAR_R = 1957"), 1);
}

// Only the server writes the history: an account with exactly the README's grants saves and reads
// the history, and is refused any change of it.
TEST_F(HistoryTest, TheApplicationsAccountReadsTheHistoryAndCannotChangeIt)
{
    std::ifstream readme(std::string(KALVET_SOURCE_DIR) + "/README.md");
    std::stringstream text;
    text << readme.rdbuf();
    const std::string account = "kalvet_least_" + std::to_string(getpid());
    const std::string password = "Least-" + std::to_string(getpid()) + "-rights";
    std::string sql;
    for (const char* host : {"localhost", "127.0.0.1"})
        sql += "DROP USER IF EXISTS '" + account + "'@'" + host + "'; CREATE USER '" + account + "'@'" + host
            + "' IDENTIFIED BY '" + password + "';";
    const std::regex grant(R"(GRANT ([A-Z, ]+) ON orvik\.(\w+) TO 'orvik_user'@'%';)");
    const std::string readmeText = text.str();
    int grants = 0;
    for (auto it = std::sregex_iterator(readmeText.begin(), readmeText.end(), grant); it != std::sregex_iterator();
         ++it) {
        ++grants;
        for (const char* host : {"localhost", "127.0.0.1"})
            sql += "GRANT " + (*it)[1].str() + " ON `" + db->name() + "`." + (*it)[2].str() + " TO '" + account + "'@'"
                + host + "';";
    }
    ASSERT_EQ(grants, 6)
        << "the README's grants: the register, the release date, the save marks, the history and its triggers' count";
    const std::filesystem::path admin
        = std::filesystem::path(std::getenv("KALVET_TEST_CNF")).parent_path() / "admin.cnf";
    const auto asAdmin = [&](const std::string& statements) {
        const test::HostResult r = test::runOnHost("mariadb --defaults-file=" + test::shellQuoted(test::hostPath(admin))
                                                       + " -e " + test::shellQuoted(statements),
                                                   std::chrono::seconds(60));
        ASSERT_EQ(r.status, 0) << r.errors;
    };
    asAdmin(sql);

    ConnectionSettings least = db->settings();
    least.user = account;
    least.password = password;
    session = newSession(least);
    set("Антонов", "OTDEL", "А");
    EXPECT_EQ(save(), "") << "the account saves; the triggers write the history with their own rights";
    ASSERT_EQ(entries().size(), 1u);
    EXPECT_TRUE(contains(entries()[0].dbUser, account + "@"));
    EXPECT_EQ(readRowHistory(session->SQLQuery2, keyOf("Антонов")).size(), 1u) << "and reads it";

    Connection& connection = session->MySQL55Connection1;
    for (const std::string statement :
         {"update kalvet_history set db_user = 'someone else'", "delete from kalvet_history",
          "update kalvet_history_values set old_value = 'x'", "delete from kalvet_history_values",
          "insert into kalvet_history (changed_utc, db_user, row_key, kind) values (now(), 'x', 1, 'added')",
          "truncate table kalvet_history_values", "drop trigger kalvet_history_update", "drop view kalvet_triggers",
          "create or replace view kalvet_triggers as select 3 as triggers"}) {
        SCOPED_TRACE(statement);
        try {
            connection.execute(statement);
            ADD_FAILURE() << "allowed";
        } catch (const DbError& e) {
            EXPECT_TRUE(contains(e.what(), "denied")) << e.what();
        }
    }
    EXPECT_EQ(entries().size(), 1u);

    // An account that may not read the history is told so, and what the administrator must grant.
    asAdmin("REVOKE SELECT ON `" + db->name() + "`.kalvet_history FROM '" + account + "'@'localhost', '" + account
            + "'@'127.0.0.1'");
    try {
        readRowHistory(session->SQLQuery2, keyOf("Антонов"));
        ADD_FAILURE() << "read without the right";
    } catch (const HistoryUnavailableError& e) {
        EXPECT_TRUE(contains(e.what(), "не разрешено читать историю изменений")) << e.what();
        EXPECT_TRUE(contains(e.what(), "GRANT SELECT")) << e.what();
    }
    session.reset();
    asAdmin("DROP USER '" + account + "'@'localhost'; DROP USER '" + account + "'@'127.0.0.1';");
}

// A database whose schema predates the history: the program works as before, and the history's
// readers say that none is kept and what the administrator must run.
TEST(HistoryWithoutTables, AnOldDatabaseKeepsWorkingAndSaysItKeepsNoHistory)
{
    TestDatabase old("history_old");
    for (const char* statement :
         {"drop trigger kalvet_history_insert", "drop trigger kalvet_history_update",
          "drop trigger kalvet_history_delete", "drop table kalvet_history_values", "drop table kalvet_history"})
        old.exec(statement);
    old.exec(test::fullRowInsert("Антонов"));
    RegisterSession s(old.settings());
    s.setOperatorIdentity(kIdentity);
    s.SQLQuery1.setSql("select * from spisok order by FIO");
    s.SQLQuery1.open();
    ASSERT_TRUE(s.SQLQuery1.locate("FIO", "Антонов"));
    const std::string key = s.SQLQuery1.fieldByName("PR_KEY").asText();
    s.SQLQuery1.edit();
    s.SQLQuery1.fieldByName("OTDEL").setAsText("А");
    s.SQLQuery1.post();
    s.SQLQuery1.append();
    s.SQLQuery1.fieldByName("FIO").setAsText("Новиков");
    s.SQLQuery1.post();
    EXPECT_EQ(saveChanges(s.SQLQuery1, s.SQLTransaction1), "");
    EXPECT_EQ(old.count("OTDEL = 'А'"), 1);
    EXPECT_EQ(old.count("FIO = 'Новиков'"), 1);

    for (const auto& read :
         std::vector<std::function<void()>>{[&] { readRowHistory(s.SQLQuery2, key); },
                                            [&] {
                                                findDeletedPersons(s.SQLQuery2, {{{2020, 1, 1}}, {{2030, 1, 1}}, ""});
                                            }}) {
        try {
            read();
            ADD_FAILURE() << "read a history that is not there";
        } catch (const HistoryUnavailableError& e) {
            EXPECT_TRUE(contains(e.what(), "история изменений не ведётся")) << e.what();
            EXPECT_TRUE(contains(e.what(), "sql/schema.sql")) << e.what();
        }
    }
    // The session goes on as before.
    s.SQLQuery1.close();
    s.SQLQuery1.open();
    EXPECT_EQ(s.SQLQuery1.recordCount(), 2u);
}

TEST(HistoryWithoutTriggers, TablesWithoutAllTheirTriggersAreToldAsChangesNotRecorded)
{
    // A load of the schema that stopped at an error, or a trigger dropped by hand: the history's
    // tables are there, a trigger is not, and changes go unrecorded. Each missing trigger in turn.
    for (const char* missing : {"kalvet_history_insert", "kalvet_history_update", "kalvet_history_delete"}) {
        SCOPED_TRACE(missing);
        TestDatabase db("history_triggers");
        db.exec(test::fullRowInsert("Антонов"));
        db.exec(std::string("drop trigger ") + missing);
        RegisterSession s(db.settings());
        s.SQLQuery1.setSql("select * from spisok order by FIO");
        s.SQLQuery1.open();
        const std::string key = s.SQLQuery1.fieldByName("PR_KEY").asText();
        for (const auto& read : std::vector<std::function<void()>>{
                 [&] { readRowHistory(s.SQLQuery2, key); },
                 [&] {
                     findDeletedPersons(s.SQLQuery2, {{{2020, 1, 1}}, {{2030, 1, 1}}, ""});
                 }}) {
            try {
                read();
                ADD_FAILURE() << "read a history whose triggers are missing without a word";
            } catch (const HistoryUnavailableError& e) {
                EXPECT_TRUE(contains(e.what(), "история изменений сейчас не ведётся")) << e.what();
                EXPECT_TRUE(contains(e.what(), "из трёх триггеров сервера, которые её записывают, есть 2")) << e.what();
                EXPECT_TRUE(contains(e.what(), "sql/schema.sql")) << e.what();
            }
        }
        EXPECT_FALSE(s.SQLQuery2.active());
    }
    // With all three, the same database reads its history again.
    TestDatabase db("history_triggers");
    db.exec(test::fullRowInsert("Антонов"));
    RegisterSession s(db.settings());
    s.SQLQuery1.setSql("select * from spisok order by FIO");
    s.SQLQuery1.open();
    EXPECT_EQ(readRowHistory(s.SQLQuery2, s.SQLQuery1.fieldByName("PR_KEY").asText()).size(), 1u);
}
