// The connection is lost while a save commits: through a proxy that drops the COMMIT or only its
// answer. The program connects again and finds out whether the save was committed: committed,
// nothing is pending and nothing is written again; not committed, every change stays pending and
// the next save writes each once. When the server cannot be reached to find out, nothing is
// written until it can.
#include "test_database.h"

#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "tcp_proxy.h"

#include "data/dataset/record_selection.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace kalvet;
using test::TcpProxy;
using test::TestDatabase;

namespace {

class LostCommitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("lostcommit"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        // A session left open would make the trigger statements below wait for its transaction.
        TearDown();
        db->clear();
        db->stopRecordingChanges();
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            db->exec(test::fullRowInsert(fio));
        db->recordChanges();

        proxy = std::make_unique<TcpProxy>(static_cast<unsigned short>(db->settings().port));
        session = std::make_unique<RegisterSession>(db->settingsThrough(proxy->port()));
        session->SQLQuery1.setSql("select * from spisok order by FIO");
        session->SQLQuery1.open();
    }

    void TearDown() override
    {
        session.reset();
        proxy.reset();
    }

    void edit(const std::string& from, const std::string& to)
    {
        Query& q = session->SQLQuery1;
        ASSERT_TRUE(q.locate("FIO", from));
        q.edit();
        q.fieldByName("FIO").setAsText(to);
        q.post();
    }

    // The notice of a save, or its error as "error: <message>".
    std::string save()
    {
        try {
            return saveChanges(session->SQLQuery1, session->SQLTransaction1);
        } catch (const DbError& e) {
            return std::string("error: ") + e.what();
        }
    }

    inline static std::unique_ptr<TestDatabase> db;
    std::unique_ptr<TcpProxy> proxy;
    std::unique_ptr<RegisterSession> session;
};

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

struct ChangeSet {
    const char* name;
    std::function<void(LostCommitTest&)> make;
    std::vector<std::string> log; ///< what reaches the table, once
};

} // namespace

// Friends of the fixture's helpers for the table below.
class LostCommitCases : public LostCommitTest {
protected:
    std::vector<ChangeSet> changeSets()
    {
        return {
            {"a new row, an update and a deletion",
             [](LostCommitTest& t) {
                 static_cast<LostCommitCases&>(t).edit("Антонов", "Антонов-1");
                 Query& q = static_cast<LostCommitCases&>(t).session->SQLQuery1;
                 ASSERT_TRUE(q.locate("FIO", "Васильев"));
                 q.deleteCurrent();
                 q.append();
                 q.fieldByName("FIO").setAsText("Новиков");
                 q.post();
             },
             {"update Антонов-1", "delete Васильев", "insert Новиков"}},
            {"updates only",
             [](LostCommitTest& t) {
                 static_cast<LostCommitCases&>(t).edit("Антонов", "Антонов-1");
                 static_cast<LostCommitCases&>(t).edit("Борисов", "Борисов-1");
             },
             {"update Антонов-1", "update Борисов-1"}},
            {"a deletion only",
             [](LostCommitTest& t) {
                 Query& q = static_cast<LostCommitCases&>(t).session->SQLQuery1;
                 ASSERT_TRUE(q.locate("FIO", "Борисов"));
                 q.deleteCurrent();
             },
             {"delete Борисов"}},
        };
    }
};

TEST_F(LostCommitCases, AnswerLostAfterTheServerCommittedIsFoundCommittedAndNothingIsWrittenAgain)
{
    for (const ChangeSet& set : changeSets()) {
        SCOPED_TRACE(set.name);
        SetUp();
        set.make(*this);
        proxy->loseNextCommit(TcpProxy::Mode::DropCommitAnswer);
        const std::string notice = save();
        EXPECT_EQ(proxy->lostCommits(), 1);
        EXPECT_TRUE(contains(notice, "изменения записаны")) << notice;
        EXPECT_EQ(session->SQLQuery1.pendingChangeCount(), 0u);
        EXPECT_TRUE(session->SQLQuery1.active()) << "reopened, as after a save";

        EXPECT_EQ(save(), "") << "a further save writes nothing";
        EXPECT_EQ(db->recordedChanges(), set.log);
        TearDown();
    }
}

TEST_F(LostCommitCases, CommitLostOnTheWayIsFoundNotCommittedAndTheNextSaveWritesEachChangeOnce)
{
    for (const ChangeSet& set : changeSets()) {
        SCOPED_TRACE(set.name);
        SetUp();
        set.make(*this);
        const std::size_t pending = session->SQLQuery1.pendingChangeCount();
        proxy->loseNextCommit(TcpProxy::Mode::DropCommit);
        const std::string message = save();
        EXPECT_EQ(proxy->lostCommits(), 1);
        EXPECT_TRUE(contains(message, "error: ") && contains(message, "изменения не записаны")) << message;
        EXPECT_EQ(session->SQLQuery1.pendingChangeCount(), pending);
        EXPECT_TRUE(db->recordedChanges().empty());

        EXPECT_EQ(save(), "");
        EXPECT_EQ(db->recordedChanges(), set.log);
        TearDown();
    }
}

TEST_F(LostCommitTest, UnreachableServerLeavesTheSaveInDoubtUntilItCanBeFoundOut)
{
    for (const auto mode : {TcpProxy::Mode::DropCommitAnswer, TcpProxy::Mode::DropCommit}) {
        const bool committed = mode == TcpProxy::Mode::DropCommitAnswer;
        SCOPED_TRACE(committed ? "committed" : "not committed");
        SetUp();
        edit("Антонов", "Антонов-1");
        Query& q = session->SQLQuery1;
        q.append();
        q.fieldByName("FIO").setAsText("Новиков");
        q.post();

        proxy->loseNextCommit(mode);
        proxy->refuseConnections(true);
        const std::string message = save();
        EXPECT_TRUE(contains(message, "проверить, записаны ли они, пока не удалось")) << message;
        EXPECT_TRUE(session->SQLQuery1.saveUndecided());
        EXPECT_TRUE(q.active());
        EXPECT_TRUE(contains(save(), "проверить, записаны ли они, пока не удалось")) << "still unknown";
        // The operator goes on editing meanwhile: that change is written with the next save.
        edit("Борисов", "Борисов-1");

        proxy->refuseConnections(false);
        const std::string notice = save();
        EXPECT_FALSE(session->SQLQuery1.saveUndecided());
        EXPECT_EQ(q.pendingChangeCount(), 0u);
        if (committed)
            EXPECT_TRUE(contains(notice, "изменения записаны")) << notice;
        else
            EXPECT_EQ(notice, "");
        EXPECT_EQ(db->recordedChanges(),
                  (std::vector<std::string>{"update Антонов-1", "insert Новиков", "update Борисов-1"}));
        EXPECT_EQ(db->count("FIO = 'Новиков'"), 1);
        TearDown();
    }
}

TEST_F(LostCommitTest, ConnectionLostAfterTheFirstWriteIsNotRetriedAndTheNextSaveWritesEachChangeOnce)
{
    edit("Антонов", "Антонов-1");
    edit("Борисов", "Борисов-1");
    edit("Васильев", "Васильев-1");
    // Statements: the locking read, then one update per row; the third row's update is lost.
    proxy->loseConnectionAtStatement(4);
    const std::string message = save();
    EXPECT_TRUE(contains(message, "error: ")) << message;
    EXPECT_EQ(session->SQLQuery1.pendingChangeCount(), 3u);
    EXPECT_TRUE(db->recordedChanges().empty()) << "the server rolled back what the lost connection wrote";

    EXPECT_EQ(save(), "");
    EXPECT_EQ(db->recordedChanges(),
              (std::vector<std::string>{"update Антонов-1", "update Борисов-1", "update Васильев-1"}));
}

TEST_F(LostCommitTest, ConnectionLostBeforeTheFirstWriteIsMadeAgainAndTheSaveGoesOn)
{
    edit("Антонов", "Антонов-1");
    // The locking read is lost: nothing was written, the save connects again and goes on.
    proxy->loseConnectionAtStatement(1);
    EXPECT_EQ(save(), "");
    EXPECT_EQ(session->SQLQuery1.pendingChangeCount(), 0u);
    EXPECT_EQ(db->recordedChanges(), (std::vector<std::string>{"update Антонов-1"}));
}

TEST_F(LostCommitTest, EachSaveOfASessionIsDecidedByItsOwnMarkAndTheSessionKeepsOnlyItsLast)
{
    const auto marks = [] { return *db->rows("select count(*) from kalvet_saves")[0][0]; };
    const std::string before = marks();
    edit("Антонов", "Антонов-1");
    EXPECT_EQ(save(), "");
    const std::string afterFirst = marks();
    EXPECT_EQ(std::stoi(afterFirst), std::stoi(before) + 1);

    // Later saves write their mark in the last one's place: each is still found by its own.
    edit("Борисов", "Борисов-1");
    proxy->loseNextCommit(TcpProxy::Mode::DropCommitAnswer);
    const std::string notice = save();
    EXPECT_TRUE(contains(notice, "изменения записаны")) << notice;

    edit("Антонов-1", "Антонов-2");
    proxy->loseNextCommit(TcpProxy::Mode::DropCommit);
    const std::string message = save();
    EXPECT_TRUE(contains(message, "изменения не записаны")) << message;
    EXPECT_EQ(save(), "");

    EXPECT_EQ(db->recordedChanges(),
              (std::vector<std::string>{"update Антонов-1", "update Борисов-1", "update Антонов-2"}));
    EXPECT_EQ(marks(), afterFirst);
}

TEST_F(LostCommitTest, ARowThatTookTheKeyOfAnUnconfirmedNewRowIsNoProofOfTheCommit)
{
    edit("Антонов", "Антонов-1");
    Query& q = session->SQLQuery1;
    q.append();
    q.fieldByName("FIO").setAsText("Новиков");
    q.post();
    proxy->loseNextCommit(TcpProxy::Mode::DropCommit);
    proxy->refuseConnections(true);
    EXPECT_TRUE(contains(save(), "проверить, записаны ли они, пока не удалось"));
    ASSERT_TRUE(q.locate("FIO", "Новиков"));
    const std::string key = q.fieldByName("PR_KEY").asText();
    ASSERT_FALSE(key.empty()) << "the new row holds the key the server gave it";

    // The server never got the COMMIT. Its counter gives that key again (as after a restart that
    // lost it), and another operator's row takes it.
    db->exec(test::fullRowInsert("Чужой"));
    db->exec("update spisok set PR_KEY = " + key + " where FIO = 'Чужой'");
    proxy->refuseConnections(false);

    EXPECT_EQ(save(), "") << "decided not written, and written now";
    EXPECT_EQ(db->count("FIO = 'Новиков'"), 1);
    EXPECT_EQ(db->count("FIO = 'Антонов-1'"), 1);
    EXPECT_EQ(db->count("FIO = 'Чужой' and PR_KEY = " + key), 1) << "the other operator's row untouched";
}

TEST_F(LostCommitTest, RowsAddedByAnUnconfirmedSaveAndChangedSinceAreWrittenOnceWhicheverWayItIsDecided)
{
    for (const auto mode : {TcpProxy::Mode::DropCommitAnswer, TcpProxy::Mode::DropCommit}) {
        const bool committed = mode == TcpProxy::Mode::DropCommitAnswer;
        SCOPED_TRACE(committed ? "found written" : "found not written");
        SetUp();
        Query& q = session->SQLQuery1;
        for (const char* fio : {"Новиков", "Петров"}) {
            q.append();
            q.fieldByName("FIO").setAsText(fio);
            q.post();
        }
        proxy->loseNextCommit(mode);
        proxy->refuseConnections(true);
        EXPECT_TRUE(contains(save(), "проверить, записаны ли они, пока не удалось"));

        // The operator goes on with the rows the undecided save added, and with another one.
        edit("Новиков", "Новиков-2");
        ASSERT_TRUE(q.locate("FIO", "Петров"));
        q.deleteCurrent();
        edit("Антонов", "Антонов-2");
        proxy->refuseConnections(false);

        const std::string notice = save();
        EXPECT_EQ(q.pendingChangeCount(), 0u);
        if (committed) {
            EXPECT_TRUE(contains(notice, "изменения записаны")) << notice;
            EXPECT_EQ(db->recordedChanges(),
                      (std::vector<std::string>{"insert Новиков", "insert Петров", "update Новиков-2", "delete Петров",
                                                "update Антонов-2"}));
        } else {
            EXPECT_EQ(notice, "");
            EXPECT_EQ(db->recordedChanges(), (std::vector<std::string>{"insert Новиков-2", "update Антонов-2"}));
        }
        EXPECT_EQ(db->count("FIO = 'Новиков-2'"), 1);
        EXPECT_EQ(db->count("FIO in ('Новиков', 'Петров')"), 0);
        TearDown();
    }
}

TEST_F(LostCommitTest, ASaveWrittenBeforeTheConnectionDroppedIsReportedWrittenWhenTheRegisterCannotBeReadAgain)
{
    edit("Антонов", "Антонов-1");
    proxy->loseConnectionAfterNextCommit();
    proxy->refuseConnections(true);
    // Refused only once the COMMIT has passed: the proxy lets the open connection through.
    const std::string notice = save();
    EXPECT_TRUE(contains(notice, "Изменения записаны.")) << notice;
    EXPECT_TRUE(contains(notice, "Нажмите «Открыть»")) << notice;
    EXPECT_EQ(session->SQLQuery1.pendingChangeCount(), 0u);
    EXPECT_FALSE(session->SQLQuery1.active());
    EXPECT_FALSE(session->SQLQuery1.saveUndecided());
    EXPECT_EQ(db->recordedChanges(), (std::vector<std::string>{"update Антонов-1"}));

    proxy->refuseConnections(false);
    session->SQLQuery1.open();
    EXPECT_TRUE(session->SQLQuery1.locate("FIO", "Антонов-1"));
}

TEST_F(LostCommitTest, TheChangesOfAnUndecidedSaveStayWhoeverClosesOrSelectsTheGridAnew)
{
    edit("Антонов", "Антонов-1");
    Query& q = session->SQLQuery1;
    proxy->loseNextCommit(TcpProxy::Mode::DropCommitAnswer);
    proxy->refuseConnections(true);
    EXPECT_TRUE(contains(save(), "проверить, записаны ли они, пока не удалось"));

    // Closing, or any selection (which closes first), is refused and drops nothing.
    for (const auto& leave : std::vector<std::function<void()>>{
             [&] { q.close(); },
             [&] {
                 selectBranches(q, {true, true, true});
             },
             [&] { searchFullName(q, "Б"); },
         }) {
        try {
            leave();
            ADD_FAILURE() << "the grid was left with an undecided save's changes";
        } catch (const DbError& error) {
            EXPECT_TRUE(contains(error.what(), "пока не известно, записаны ли они")) << error.what();
        }
        EXPECT_TRUE(q.active());
        EXPECT_TRUE(q.locate("FIO", "Антонов-1"));
    }

    // Decided once the server answers: written, and the grid may be left.
    proxy->refuseConnections(false);
    EXPECT_EQ(settleUnconfirmedSave(q, session->SQLTransaction1), UnconfirmedSave::FoundWritten);
    selectBranches(q, {true, true, true});
    EXPECT_EQ(db->recordedChanges(), (std::vector<std::string>{"update Антонов-1"}));
}

TEST_F(LostCommitTest, AnUndecidedSaveTheOperatorLetsGoLeavesNothingPending)
{
    edit("Антонов", "Антонов-1");
    Query& q = session->SQLQuery1;
    proxy->loseNextCommit(TcpProxy::Mode::DropCommit);
    proxy->refuseConnections(true);
    EXPECT_TRUE(contains(save(), "проверить, записаны ли они, пока не удалось"));
    EXPECT_EQ(settleUnconfirmedSave(q, session->SQLTransaction1), UnconfirmedSave::StillUnknown);

    abandonUnconfirmedSave(q, session->SQLTransaction1);
    EXPECT_FALSE(session->SQLQuery1.saveUndecided());
    EXPECT_EQ(q.pendingChangeCount(), 0u) << "neither pending nor saved: never written twice";
    proxy->refuseConnections(false);
    selectBranches(q, {true, true, true});
    EXPECT_TRUE(db->recordedChanges().empty());
}

// Another session holds a row longer than a lock may be waited for: the save waits once, the
// stated time, and is refused with nothing lost; it is not run again to wait as long once more.
TEST_F(LostCommitTest, ARowHeldLongerThanALockIsWaitedForIsWaitedForOnce)
{
    edit("Антонов", "Антонов-1");
    session->MySQL55Connection1.execute("SET SESSION innodb_lock_wait_timeout = 1");
    Connection other(db->settings());
    other.execute("START TRANSACTION");
    other.execute("update spisok set POL = 'Б' where FIO = 'Антонов'");

    const std::string message = save();
    EXPECT_TRUE(contains(message, "другой оператор записывал те же записи")) << message;
    EXPECT_TRUE(contains(message, "Ваши изменения не потеряны")) << message;
    EXPECT_EQ(proxy->lockingReads(), 1) << "waited for once";
    EXPECT_EQ(session->SQLQuery1.pendingChangeCount(), 1u);

    other.execute("COMMIT");
    EXPECT_EQ(save(), "");
    EXPECT_EQ(db->recordedChanges(), (std::vector<std::string>{"update Антонов", "update Антонов-1"}));
}
