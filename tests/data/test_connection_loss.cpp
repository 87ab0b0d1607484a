// The server restarted under the program: the next open connects again, cached changes survive a
// failed apply or commit, and each change still reaches the table exactly once.
#include "host_command.h"
#include "test_database.h"

#include "base/utf8_path.h"
#include "data/error.h"
#include "data/register_session.h"
#include "data/register_table.h"

#include <gtest/gtest.h>

#include <chrono>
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
    q.applyUpdates();
    EXPECT_EQ(q.pendingChangeCount(), 0u);
    s.SQLTransaction1.commit();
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
    q.applyUpdates();
    EXPECT_EQ(q.pendingChangeCount(), 0u);

    run("restart");
    EXPECT_THROW(s.SQLTransaction1.commit(), DbError);
    EXPECT_TRUE(q.active()) << "the rows stay on screen";
    EXPECT_EQ(q.pendingChangeCount(), 2u) << "the server dropped them: they are pending again";

    q.applyUpdates();
    s.SQLTransaction1.commit();
    EXPECT_EQ(count("FIO = 'Борисов-1'"), 1);
    EXPECT_EQ(count("FIO = 'Новиков'"), 1);
    EXPECT_EQ(count("1"), 3);
}
