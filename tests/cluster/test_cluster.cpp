// The register on a real three-node Galera cluster (scripts/cluster.sh, started by the test
// command): two operators on two nodes saving the same rows at overlapping moments, a node killed
// under a save, a node cut off from the majority, a COMMIT whose answer is lost decided on another
// node, reads on one node right after a commit on another, and the history of changes the same on
// every node.
#include "host_command.h"
#include "tcp_proxy.h"
#include "test_database.h"

#include "data/history/history_reader.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>

using namespace kalvet;
using test::TcpProxy;
using test::TestDatabase;

namespace {

/// The folder of the cluster the test command started; empty without one.
std::string clusterDir()
{
    const char* dir = std::getenv("KALVET_TEST_CLUSTER");
    if (!dir || !std::filesystem::exists(std::string(dir) + "/kalvet.cnf"))
        return {};
    return dir;
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

class ClusterTest : public ::testing::Test {
protected:
    // Without a cluster every case fails (a failure here would only skip them).
    static void SetUpTestSuite()
    {
        dir = clusterDir();
        if (dir.empty()) {
            setupFailure = "KALVET_TEST_CLUSTER does not name a running cluster; scripts/test.sh starts one";
            return;
        }
        try {
            db = std::make_unique<TestDatabase>("cluster", node(1));
            // Holds a save inside its update when its session asks for it: the moment to act on.
            db->exec("create trigger hold_update before update on spisok for each row begin "
                     "if @kalvet_hold is not null then do sleep(@kalvet_hold); end if; end");
        } catch (const std::exception& error) {
            setupFailure = error.what();
        }
    }
    static void TearDownTestSuite()
    {
        // A test that failed half-way leaves no node out of the cluster for the next program.
        if (db)
            for (int n : {1, 2, 3})
                cluster("rejoin", n);
        db.reset();
    }

    void SetUp() override
    {
        if (!setupFailure.empty())
            GTEST_FAIL() << setupFailure;
        db->clear();
        for (const char* fio : {"Иванов", "Петров"})
            db->exec(test::fullRowInsert(fio));
    }

    /// The settings of one node, for the test's database.
    static ConnectionSettings node(int n)
    {
        ConnectionSettings s = loadConnectionSettings(dir + "/node" + std::to_string(n) + ".cnf");
        if (db)
            s.database = db->name();
        return s;
    }
    /// The settings listing all three nodes, the given one first.
    static ConnectionSettings allNodes(int first = 1)
    {
        ConnectionSettings s = node(first);
        std::string hosts;
        for (int n : {first, first % 3 + 1, (first + 1) % 3 + 1})
            hosts += (hosts.empty() ? "" : ",") + std::string("127.0.0.1:") + std::to_string(node(n).port);
        s.host = hosts;
        s.port = 0;
        return s;
    }

    static void cluster(const std::string& command, int n, const std::string& more = {})
    {
        const std::string line = test::shellQuoted(std::string(KALVET_SOURCE_DIR) + "/scripts/cluster.sh") + " "
            + command + " " + test::shellQuoted(dir) + " " + std::to_string(n) + (more.empty() ? "" : " " + more);
        const test::HostResult result = test::runOnHost(line, std::chrono::seconds(400));
        if (result.status != 0)
            ADD_FAILURE() << line << " ended with " << result.status << "\n" << result.errors;
    }

    /// A value read on one node, fresh: after every commit the cluster acknowledged.
    static std::optional<std::string> valueOn(int n, const std::string& sql)
    {
        RegisterSession s(node(n));
        Query& q = s.SQLQuery2;
        q.setSql(sql);
        q.open();
        return q.isEmpty() || q.field(0).isNull() ? std::nullopt : std::optional(q.field(0).asText());
    }
    static long long countOn(int n, const std::string& where)
    {
        return std::stoll(valueOn(n, "select count(*) from spisok where " + where).value_or("-1"));
    }

    static void openAll(RegisterSession& s)
    {
        s.SQLQuery1.close();
        s.SQLQuery1.setSql("select * from spisok order by FIO");
        s.SQLQuery1.open();
    }
    static void set(RegisterSession& s, const std::string& fio, const std::string& column, const std::string& value)
    {
        Query& q = s.SQLQuery1;
        ASSERT_TRUE(q.locate("FIO", fio)) << fio;
        q.edit();
        q.fieldByName(column).setAsText(value);
        q.post();
    }
    /// The save's notice, its refusal's message, or "error: " and an unexpected error's.
    static std::string save(RegisterSession& s)
    {
        try {
            return saveChanges(s.SQLQuery1, s.SQLTransaction1);
        } catch (const SaveRefusedError& refused) {
            return refused.what();
        } catch (const std::exception& error) {
            return std::string("error: ") + error.what();
        }
    }

    /// Waits until a session of the given node sleeps in the trigger; false after 20 s.
    static bool heldOn(int n)
    {
        for (int i = 0; i < 400; ++i) {
            if (valueOn(n, "select count(*) from information_schema.processlist where state = 'User sleep'") != "0")
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }

    inline static std::string dir;
    inline static std::string setupFailure;
    inline static std::unique_ptr<TestDatabase> db;
};

} // namespace

// The first save to commit stands; the other, held in its update meanwhile, is aborted by the
// cluster, rolled back and run once more by itself: merged, or refused with the conflict message,
// never an unexpected error. Its changes stay, and the next save writes them on every node.
TEST_F(ClusterTest, TheSameRowsSavedOnTwoNodesAtOnceAreMergedOrRefusedAsAConflict)
{
    for (const bool sameColumn : {false, true}) {
        SCOPED_TRACE(sameColumn ? "the same column" : "other columns");
        SetUp();
        RegisterSession a(node(1)), b(node(2));
        openAll(a);
        openAll(b);
        set(a, "Иванов", "OTDEL", "А");
        set(a, "Петров", "OTDEL", "А");
        const std::string column = sameColumn ? "OTDEL" : "POL";
        set(b, "Иванов", column, "Б");

        a.MySQL55Connection1.execute("SET @kalvet_hold = 3");
        std::string first = "not finished";
        std::thread saving([&] { first = save(a); });
        const bool held = heldOn(1);
        const std::string second = held ? save(b) : "not run";
        saving.join();
        ASSERT_TRUE(held) << "the first save never reached its update";
        a.MySQL55Connection1.execute("SET @kalvet_hold = NULL");

        EXPECT_EQ(second, "") << "the save that committed first stands";
        if (sameColumn) {
            EXPECT_TRUE(contains(first, "другие операторы изменили или удалили эти записи")) << first;
            EXPECT_EQ(a.SQLQuery1.pendingChangeCount(), 2u);
            for (int n : {1, 2, 3})
                EXPECT_EQ(valueOn(n, "select OTDEL from spisok where FIO = 'Иванов'"), "Б") << "node " << n;
            // Saved again, the operator's values are written over the other's, on every node.
            EXPECT_EQ(save(a), "");
        } else {
            EXPECT_EQ(first, "");
        }
        for (int n : {1, 2, 3}) {
            SCOPED_TRACE("node " + std::to_string(n));
            EXPECT_EQ(valueOn(n, "select OTDEL from spisok where FIO = 'Иванов'"), "А");
            EXPECT_EQ(valueOn(n, "select OTDEL from spisok where FIO = 'Петров'"), "А");
            if (!sameColumn) {
                EXPECT_EQ(valueOn(n, "select POL from spisok where FIO = 'Иванов'"), "Б");
            }
            EXPECT_EQ(countOn(n, "1"), 2);
        }
    }
}

// Node 1 dies while a save is writing on it: the save is lost before COMMIT and refused with every
// change kept; saved again with all three nodes listed, it is written on node 2, each change once.
TEST_F(ClusterTest, ANodeKilledUnderASaveLosesAndDoublesNothing)
{
    RegisterSession s(allNodes(1));
    openAll(s);
    set(s, "Иванов", "OTDEL", "А");
    Query& q = s.SQLQuery1;
    q.append();
    q.fieldByName("FIO").setAsText("Новиков");
    q.post();
    ASSERT_EQ(s.MySQL55Connection1.server().port, node(1).port);

    s.MySQL55Connection1.execute("SET @kalvet_hold = 5");
    std::string first = "not finished";
    std::thread saving([&] { first = save(s); });
    const bool held = heldOn(1);
    if (held)
        cluster("kill", 1);
    saving.join();
    ASSERT_TRUE(held);
    EXPECT_TRUE(contains(first, "Ваши изменения не потеряны")) << first;
    EXPECT_EQ(q.pendingChangeCount(), 2u);

    EXPECT_EQ(save(s), "");
    EXPECT_EQ(s.MySQL55Connection1.server().port, node(2).port);
    for (int n : {2, 3}) {
        EXPECT_EQ(countOn(n, "FIO = 'Новиков'"), 1) << "node " << n;
        EXPECT_EQ(countOn(n, "FIO = 'Иванов' and OTDEL = 'А'"), 1) << "node " << n;
    }
    cluster("rejoin", 1);
    EXPECT_EQ(countOn(1, "FIO = 'Новиков'"), 1) << "the node that died, back";
}

// Node 1 is cut off from the majority: it answers every statement with "WSREP has not yet
// prepared node". A save of pending changes leaves it before writing anything and goes through on
// node 2 at once, each change once.
TEST_F(ClusterTest, ANodeCutOffIsLeftAndTheSaveGoesThroughOnAnother)
{
    RegisterSession s(allNodes(1));
    openAll(s);
    set(s, "Петров", "OTDEL", "А");
    ASSERT_EQ(s.MySQL55Connection1.server().port, node(1).port);

    cluster("isolate", 1);
    const std::string result = save(s);
    cluster("rejoin", 1);

    EXPECT_EQ(result, "");
    EXPECT_EQ(s.MySQL55Connection1.server().port, node(2).port);
    for (int n : {1, 2, 3})
        EXPECT_EQ(countOn(n, "FIO = 'Петров' and OTDEL = 'А'"), 1) << "node " << n;
}

// The answer to a COMMIT on node 1 is lost; the program decides the save on node 2 right away.
// Its read there waits for the cluster: a save written is never taken for one not written (and
// written twice), nor the other way round.
TEST_F(ClusterTest, ALostCommitIsDecidedOnAnotherNodeWithoutAStaleRead)
{
    for (const auto mode : {TcpProxy::Mode::DropCommitAnswer, TcpProxy::Mode::DropCommit}) {
        const bool written = mode == TcpProxy::Mode::DropCommitAnswer;
        SCOPED_TRACE(written ? "written" : "not written");
        SetUp();
        TcpProxy proxy(static_cast<unsigned short>(node(1).port));
        ConnectionSettings settings = allNodes(1);
        settings.host = "127.0.0.1:" + std::to_string(proxy.port()) + ",127.0.0.1:" + std::to_string(node(2).port)
            + ",127.0.0.1:" + std::to_string(node(3).port);
        RegisterSession s(settings);
        openAll(s);
        Query& q = s.SQLQuery1;
        q.append();
        q.fieldByName("FIO").setAsText("Новиков");
        q.post();
        set(s, "Иванов", "OTDEL", "А");

        // Lost, and node 1 out of reach through the proxy: the check runs on node 2.
        proxy.loseNextCommit(mode);
        proxy.refuseConnections(true);
        const std::string result = save(s);
        EXPECT_TRUE(contains(result, written ? "изменения записаны" : "изменения не записаны")) << result;
        EXPECT_EQ(s.MySQL55Connection1.server().port, node(2).port);
        if (!written) {
            EXPECT_EQ(save(s), "");
        }
        for (int n : {1, 2, 3}) {
            EXPECT_EQ(countOn(n, "FIO = 'Новиков'"), 1) << "node " << n;
            EXPECT_EQ(countOn(n, "FIO = 'Иванов' and OTDEL = 'А'"), 1) << "node " << n;
        }
    }
}

// Reads on one node right after a commit on another see it, every time: also while the node lags
// behind in applying the others' commits, and also inside the transaction its earlier reads began.
TEST_F(ClusterTest, AnOpenOnNodeTwoRightAfterASaveOnNodeOneShowsTheSavedRow)
{
    RegisterSession a(node(1)), b(node(2));
    openAll(a);
    openAll(b);
    cluster("pause", 2, "3");
    set(a, "Иванов", "OTDEL", "Отдел-лаг");
    ASSERT_EQ(save(a), "");
    openAll(b);
    ASSERT_TRUE(b.SQLQuery1.locate("FIO", "Иванов"));
    EXPECT_EQ(b.SQLQuery1.fieldByName("OTDEL").asText(), "Отдел-лаг") << "read before node 2 applied the save";

    for (int i = 0; i < 30; ++i) {
        const std::string value = "Отдел-" + std::to_string(i);
        set(a, "Иванов", "OTDEL", value);
        ASSERT_EQ(save(a), "");
        openAll(b);
        ASSERT_TRUE(b.SQLQuery1.locate("FIO", "Иванов"));
        ASSERT_EQ(b.SQLQuery1.fieldByName("OTDEL").asText(), value) << "round " << i;
    }
}

// The history replicates like the rows: a row's history read on node 2 right after a save on
// node 1 (node 2 lagging behind in applying it) shows that save, and every node holds the same
// entries.
TEST_F(ClusterTest, ARowsHistoryOnNodeTwoShowsASaveOnNodeOneAMomentBefore)
{
    RegisterSession a(node(1)), b(node(2));
    a.setOperatorIdentity({"оператор-1", "PC-1", "2026.6.25"});
    openAll(a);
    openAll(b);
    ASSERT_TRUE(a.SQLQuery1.locate("FIO", "Иванов"));
    const std::string key = a.SQLQuery1.fieldByName("PR_KEY").asText();
    const std::size_t before = readRowHistory(b.SQLQuery2, key).size();

    cluster("pause", 2, "3");
    set(a, "Иванов", "PASPORT", "4510 000001");
    ASSERT_EQ(save(a), "");
    const std::vector<HistoryEntry> history = readRowHistory(b.SQLQuery2, key);
    ASSERT_EQ(history.size(), before + 1) << "read before node 2 applied the save";
    EXPECT_EQ(history[0].kind, HistoryKind::Changed);
    EXPECT_EQ(history[0].osUser, "оператор-1");
    ASSERT_EQ(history[0].values.size(), 1u);
    EXPECT_EQ(history[0].values[0].column, "PASPORT");
    EXPECT_EQ(history[0].values[0].oldValue, std::optional<std::string>("x"));
    EXPECT_EQ(history[0].values[0].newValue, std::optional<std::string>("4510 000001"));

    const std::string digest
        = "select concat(count(*), '/', sum(crc32(concat_ws('|', h.id, h.changed_utc, h.db_user, h.os_user, h.kind, "
          "h.row_key, v.column_name, v.old_value, v.new_value)))) from kalvet_history h join kalvet_history_values v "
          "on v.entry_id = h.id";
    const std::optional<std::string> onFirst = valueOn(1, digest);
    ASSERT_TRUE(onFirst);
    for (int n : {2, 3})
        EXPECT_EQ(valueOn(n, digest), onFirst) << "node " << n;
}
