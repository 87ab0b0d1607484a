// The server restarted under the program: the next open connects again, cached changes survive a
// save that fails in its writes or its commit, and each change still reaches the table exactly once.
#include "host_command.h"
#include "test_database.h"

#include "base/utf8_path.h"
#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/save/save.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

using namespace kalvet;

namespace {

class ConnectionLossTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        run("start");
        // The checks go through connections of their own, as the application's account: the only
        // one a Windows build reaches, over TCP.
        settings = reachable(loadConnectionSettings(dir.file("kalvet.cnf")));
        exec(test::fullRowInsert("Антонов"));
        exec(test::fullRowInsert("Борисов"));
    }
    void TearDown() override { run("stop"); }

    /// Runs scripts/dbserver.sh on the server of the test's own folder, on the build machine.
    void run(const std::string& command)
    {
        const std::string line = test::shellQuoted(std::string(KALVET_SOURCE_DIR) + "/scripts/dbserver.sh") + " "
            + command + " " + test::shellQuoted(test::hostPath(pathFromUtf8(dir.path())));
        const test::HostResult result = test::runOnHost(line, std::chrono::seconds(120));
        if (result.status != 0)
            FAIL() << line << " ended with " << result.status << "\n" << result.errors << result.output;
    }

    /// Runs a statement as the server's administrator, through its socket on the build machine.
    void admin(const std::string& sql)
    {
        const std::string line = "mariadb --defaults-file="
            + test::shellQuoted(test::hostPath(pathFromUtf8(dir.file("admin.cnf")))) + " -e " + test::shellQuoted(sql);
        const test::HostResult result = test::runOnHost(line, std::chrono::seconds(30));
        if (result.status != 0)
            FAIL() << line << " ended with " << result.status << "\n" << result.errors;
    }

    /// Sends a signal to the server's process (its id is in the folder's server.env).
    void signalServer(const std::string& signal)
    {
        const std::string line = ". " + test::shellQuoted(test::hostPath(pathFromUtf8(dir.file("server.env"))))
            + " && kill -" + signal + " \"$PID\"";
        const test::HostResult result = test::runOnHost(line, std::chrono::seconds(30));
        if (result.status != 0)
            FAIL() << line << " ended with " << result.status << "\n" << result.errors;
    }

    /// The server's settings as this program reaches it. A Windows build runs under Wine and
    /// reaches the machine's server over TCP on its port, not through its Unix socket.
    ConnectionSettings reachable(ConnectionSettings s) const
    {
#ifdef _WIN32
        s.socket.clear();
        s.host = "127.0.0.1";
        s.port = loadConnectionSettings(dir.file("kalvet.cnf")).port;
#endif
        return s;
    }

    void exec(const std::string& sql)
    {
        Connection c(settings);
        c.execute(sql);
    }

    long long count(const std::string& where)
    {
        Connection c(settings);
        Transaction t(c);
        Query q("check", t);
        q.setSql("select count(*) as n from spisok where " + where);
        q.open();
        return q.fieldByName("n").asInt64();
    }

    /// A save that does what between after its writes, just before its commit.
    static void saveRestartingBeforeCommit(Query& q, Transaction& transaction, const std::function<void()>& between)
    {
        q.finishEdit();
        Save save(q.changes(), transaction);
        save.beforeCommit = between;
        save.run();
    }

    void edit(Query& q, const std::string& from, const std::string& to)
    {
        ASSERT_TRUE(q.locate("FIO", from));
        q.edit();
        q.fieldByName("FIO").setAsText(to);
        q.post();
    }

    test::TempDir dir;
    ConnectionSettings settings;
};

} // namespace

TEST_F(ConnectionLossTest, NextOpenConnectsAgainAndCachedChangesAreWrittenOnce)
{
    RegisterSession s(settings);
    Query& q = s.SQLQuery1;
    q.open();
    ASSERT_EQ(q.recordCount(), 2u);

    run("restart");
    q.close();
    q.open(); // a read after the restart simply connects again
    EXPECT_EQ(q.recordCount(), 2u);

    // A save on a connection the server dropped before it wrote anything connects again and
    // goes on: the transaction it lost had only read.
    edit(q, "Антонов", "Антонов-1");
    q.append();
    q.fieldByName("FIO").setAsText("Новиков");
    q.post();
    run("restart");
    saveChanges(q, s.SQLTransaction1);
    EXPECT_EQ(q.pendingChangeCount(), 0u);
    EXPECT_EQ(count("FIO = 'Антонов-1'"), 1);
    EXPECT_EQ(count("FIO = 'Новиков'"), 1);
    EXPECT_EQ(count("1"), 3);
}

TEST_F(ConnectionLossTest, LostCommitKeepsTheAppliedChangesForTheNextSave)
{
    RegisterSession s(settings);
    Query& q = s.SQLQuery1;
    q.open();
    edit(q, "Борисов", "Борисов-1");
    q.append();
    q.fieldByName("FIO").setAsText("Новиков");
    q.post();
    EXPECT_THROW(saveRestartingBeforeCommit(q, s.SQLTransaction1,
                                            [&] {
                                                EXPECT_EQ(q.pendingChangeCount(), 0u);
                                                run("restart");
                                            }),
                 DbError);
    EXPECT_TRUE(q.active()) << "the rows stay on screen";
    EXPECT_EQ(q.pendingChangeCount(), 2u) << "the server dropped them: they are pending again";

    saveChanges(q, s.SQLTransaction1);
    EXPECT_EQ(count("FIO = 'Борисов-1'"), 1);
    EXPECT_EQ(count("FIO = 'Новиков'"), 1);
    EXPECT_EQ(count("1"), 3);
}

TEST_F(ConnectionLossTest, ServerKilledBeforeCommitAndAKeyGivenAgainLoseAndDoubleNothing)
{
    RegisterSession s(settings);
    Query& q = s.SQLQuery1;
    q.open();
    edit(q, "Антонов", "Антонов-1");
    q.append();
    q.fieldByName("FIO").setAsText("Новиков");
    q.post();
    std::string key;
    // Killed before the commit: the new row and its key never became durable.
    EXPECT_THROW(saveRestartingBeforeCommit(q, s.SQLTransaction1,
                                            [&] {
                                                ASSERT_TRUE(q.locate("FIO", "Новиков"));
                                                key = q.fieldByName("PR_KEY").asText();
                                                signalServer("KILL");
                                                run("restart");
                                            }),
                 DbError);
    ASSERT_FALSE(key.empty());
    EXPECT_EQ(q.pendingChangeCount(), 2u);
    EXPECT_TRUE(q.fieldByName("PR_KEY").isNull()) << "the key of a row never written is no key of it";

    // Another operator's new row, with the key the server now gives (the one lost, here).
    exec(test::fullRowInsert("Чужой"));
    exec("update spisok set PR_KEY = " + key + " where FIO = 'Чужой'");

    saveChanges(q, s.SQLTransaction1);
    EXPECT_EQ(count("FIO = 'Новиков'"), 1);
    EXPECT_EQ(count("FIO = 'Антонов-1'"), 1);
    EXPECT_EQ(count("FIO = 'Чужой' and PR_KEY = " + key), 1);
    EXPECT_EQ(count("1"), 4);
}

TEST_F(ConnectionLossTest, AStalledServerIsALostConnectionAfterTheReadTimeout)
{
    ConnectionSettings impatient = settings;
    impatient.readTimeoutSeconds = 2;
    impatient.connectTimeoutSeconds = 2;
    RegisterSession s(impatient);
    Query& q = s.SQLQuery1;
    q.open();
    edit(q, "Антонов", "Антонов-1");

    signalServer("STOP");
    try {
        saveChanges(q, s.SQLTransaction1);
        ADD_FAILURE() << "a save on a stalled server went through";
    } catch (const SaveRefusedError& refused) {
        EXPECT_EQ(refused.category(), ErrorCategory::Connection);
        EXPECT_NE(std::string(refused.what()).find("Ваши изменения не потеряны"), std::string::npos) << refused.what();
    }
    try {
        Query look("look", s.SQLTransaction1);
        look.setSql("select count(*) from spisok");
        look.open();
        ADD_FAILURE() << "a read on a stalled server went through";
    } catch (const DbError& error) {
        // Lost, then not made again: told in the operator's words, the library's after them.
        EXPECT_EQ(error.category(), ErrorCategory::Connection);
        EXPECT_NE(std::string(error.what()).find("к серверу базы данных"), std::string::npos) << error.what();
    }
    signalServer("CONT");

    EXPECT_EQ(q.pendingChangeCount(), 1u);
    EXPECT_EQ(saveChanges(q, s.SQLTransaction1), "");
    EXPECT_EQ(count("FIO = 'Антонов-1'"), 1);
}

// A server whose mode is not strict (MySQL 5.5's default, or one so configured) would cut an
// over-long value to its column with only a warning: the program's sessions refuse it, and the
// save names the row and writes nothing.
TEST_F(ConnectionLossTest, AServerThatWouldCutAnOverLongValueRefusesItAndTheSaveWritesNothing)
{
    admin("SET GLOBAL sql_mode = ''");
    RegisterSession s(settings);
    Query& q = s.SQLQuery1;
    q.open();
    edit(q, "Антонов", "Антонов-1");
    ASSERT_TRUE(q.locate("FIO", "Борисов"));
    q.edit();
    q.fieldByName("POL").setAsText("слишком длинный пол"); // over its 10 characters
    q.post();
    try {
        saveChanges(q, s.SQLTransaction1);
        ADD_FAILURE() << "an over-long value was reported saved";
    } catch (const SaveRefusedError& refused) {
        EXPECT_NE(std::string(refused.what()).find("Сервер не принял запись «Борисов»"), std::string::npos)
            << refused.what();
    }
    EXPECT_EQ(q.pendingChangeCount(), 2u);
    EXPECT_EQ(count("FIO = 'Антонов-1'"), 0) << "nothing written";
    EXPECT_EQ(count("POL like 'слишком%'"), 0);
}
