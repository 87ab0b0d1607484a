// The journal of the grid's unsaved work, against the real server: what one run of the program
// left unsaved (changes, new rows, deletions, the row being edited, a save whose COMMIT answer was
// lost) is given back to the next run for the same register and written once by its save; a
// journal is kept from other accounts, read up to a record a crash cut short, never given to
// another register, and gone once nothing is left unsaved.
#include "private_file.h"
#include "tcp_proxy.h"
#include "test_database.h"

#include "data/dataset/field.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"
#include "platform/journal_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

using namespace kalvet;
using test::TcpProxy;
using test::TempDir;
using test::TestDatabase;

namespace {

class ChangeJournalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("journal"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        // The user's data folder is the test's own: the journals go where the program puts them.
        test::useUserDataFolder(home.path());
        folder = JournalFile::userFolder();
        ASSERT_FALSE(folder.empty());
        db->stopRecordingChanges();
        db->clear();
        for (const char* fio : {"Антонов", "Борисов", "Васильев"})
            db->exec(test::fullRowInsert(fio));
        db->recordChanges();
    }

    /// A run of the program on the register: its session keeps its journal in the test's folder.
    std::unique_ptr<RegisterSession> run(const ConnectionSettings& settings)
    {
        auto session = std::make_unique<RegisterSession>(settings);
        session->journal.keepIn(folder);
        session->SQLQuery1.setSql("select * from spisok order by FIO");
        session->SQLQuery1.open();
        return session;
    }
    std::unique_ptr<RegisterSession> run() { return run(db->settings()); }

    static void edit(Query& q, const std::string& fio, const char* column, const std::string& value, bool post = true)
    {
        ASSERT_TRUE(q.locate("FIO", fio)) << fio;
        q.edit();
        q.fieldByName(column).setAsText(value);
        if (post)
            q.post();
    }

    std::vector<std::string> journals() const
    {
        std::vector<std::string> out;
        for (const auto& entry : std::filesystem::directory_iterator(folder))
            if (entry.path().extension() == ".journal")
                out.push_back(entry.path().string());
        return out;
    }

    inline static std::unique_ptr<TestDatabase> db;
    TempDir home;
    std::string folder;
};

} // namespace

TEST_F(ChangeJournalTest, WorkLeftByARunIsGivenBackToTheNextAndItsSaveWritesEachChangeOnce)
{
    {
        auto first = run();
        Query& q = first->SQLQuery1;
        edit(q, "Антонов", "FIO", "Антонов-1");
        ASSERT_TRUE(q.locate("FIO", "Васильев"));
        q.deleteCurrent();
        q.append();
        q.fieldByName("FIO").setAsText("Новиков");
        q.post();
        // The last cell typed, its row not yet left.
        edit(q, "Борисов", "POL", "жен", false);
        ASSERT_EQ(journals().size(), 1u);
        EXPECT_EQ(test::privacyFault(journals()[0], "Новиков"), "");
        // The run ends without a word, as a killed program or a power cut would end it.
    }
    EXPECT_TRUE(db->recordedChanges().empty()) << "nothing was written";

    auto next = run();
    const std::vector<std::string> left = next->journal.leftBehind();
    ASSERT_EQ(left.size(), 1u);
    std::optional<UnsavedWork> work = next->journal.read(left[0]);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->changes.size(), 4u);
    EXPECT_EQ(work->sql, "select * from spisok order by FIO");
    EXPECT_GT(work->lastChange, 0);
    next->restoreWork(*work);

    Query& q = next->SQLQuery1;
    EXPECT_EQ(q.pendingChangeCount(), 4u);
    EXPECT_TRUE(q.locate("FIO", "Антонов-1"));
    EXPECT_FALSE(q.locate("FIO", "Васильев")) << "deleted, as it was";
    EXPECT_TRUE(q.locate("FIO", "Новиков"));
    ASSERT_TRUE(q.locate("FIO", "Борисов"));
    EXPECT_EQ(q.fieldByName("POL").asText(), "жен");
    EXPECT_TRUE(db->recordedChanges().empty()) << "nothing written before the save";

    EXPECT_EQ(saveChanges(q, next->SQLTransaction1), "");
    EXPECT_EQ(db->recordedChanges(),
              (std::vector<std::string>{"update Антонов-1", "delete Васильев", "insert Новиков", "update Борисов"}));
    EXPECT_TRUE(journals().empty()) << "written: nothing left on the disk";
    EXPECT_TRUE(next->journal.leftBehind().empty());
}

TEST_F(ChangeJournalTest, AnUndecidedSaveTheJournalKeptIsDecidedByItsMarkBothWays)
{
    for (const auto mode : {TcpProxy::Mode::DropCommitAnswer, TcpProxy::Mode::DropCommit}) {
        const bool committed = mode == TcpProxy::Mode::DropCommitAnswer;
        SCOPED_TRACE(committed ? "written" : "not written");
        SetUp();
        TcpProxy proxy(static_cast<unsigned short>(db->settings().port));
        const ConnectionSettings throughProxy = db->settingsThrough(proxy.port());
        {
            auto first = run(throughProxy);
            Query& q = first->SQLQuery1;
            edit(q, "Антонов", "FIO", "Антонов-1");
            q.append();
            q.fieldByName("FIO").setAsText("Новиков");
            q.post();
            proxy.loseNextCommit(mode);
            proxy.refuseConnections(true);
            EXPECT_THROW(saveChanges(q, first->SQLTransaction1), SaveRefusedError);
            EXPECT_TRUE(q.saveUndecided());
            // Typed on while the save was undecided, then the program ended.
            edit(q, "Борисов", "FIO", "Борисов-1");
        }
        proxy.refuseConnections(false);

        auto next = run(throughProxy);
        const std::vector<std::string> left = next->journal.leftBehind();
        ASSERT_EQ(left.size(), 1u);
        std::optional<UnsavedWork> work = next->journal.read(left[0]);
        ASSERT_TRUE(work);
        EXPECT_FALSE(work->undecidedMark.empty());
        next->restoreWork(*work);
        Query& q = next->SQLQuery1;
        EXPECT_TRUE(q.saveUndecided());
        EXPECT_EQ(settleUnconfirmedSave(q, next->SQLTransaction1),
                  committed ? UnconfirmedSave::FoundWritten : UnconfirmedSave::FoundNotWritten);
        EXPECT_EQ(saveChanges(q, next->SQLTransaction1), "");
        EXPECT_EQ(db->recordedChanges(),
                  (std::vector<std::string>{"update Антонов-1", "insert Новиков", "update Борисов-1"}));
        EXPECT_EQ(db->count("FIO = 'Новиков'"), 1);
        EXPECT_TRUE(journals().empty());
        next.reset();
    }
}

TEST_F(ChangeJournalTest, AnotherRegistersJournalIsNeverGivenBack)
{
    {
        auto first = run();
        edit(first->SQLQuery1, "Антонов", "FIO", "Антонов-1");
    }
    ASSERT_EQ(journals().size(), 1u);

    // Another database (as well another account or server) finds nothing to take, and reads the
    // first one's journal as not its own.
    TestDatabase other("journal_other");
    other.exec(test::fullRowInsert("Антонов"));
    auto elsewhere = run(other.settings());
    EXPECT_TRUE(elsewhere->journal.leftBehind().empty());
    EXPECT_FALSE(elsewhere->journal.read(journals()[0]));
    ConnectionSettings otherAccount = db->settings();
    otherAccount.user = "someone_else";
    RegisterSession asAnother(otherAccount);
    EXPECT_NE(asAnother.journal.identity(), elsewhere->journal.identity());
    elsewhere.reset();

    auto same = run();
    EXPECT_EQ(same->journal.leftBehind().size(), 1u) << "still there for its own register";
}

TEST_F(ChangeJournalTest, ARecordACrashCutShortIsLeftOutAndWhatCameBeforeStands)
{
    {
        auto first = run();
        edit(first->SQLQuery1, "Антонов", "FIO", "Антонов-1");
        // The last step: a cell typed in another row, being written when the power went.
        edit(first->SQLQuery1, "Борисов", "FIO", "Борисов-1", false);
    }
    ASSERT_EQ(journals().size(), 1u);
    const std::string path = journals()[0];
    std::filesystem::resize_file(path, std::filesystem::file_size(path) - 3);

    auto next = run();
    std::optional<UnsavedWork> work = next->journal.read(path);
    ASSERT_TRUE(work);
    ASSERT_EQ(work->changes.size(), 1u);
    EXPECT_EQ(work->changes[0].values[1], "Антонов-1");
}

TEST_F(ChangeJournalTest, NothingStaysOnTheDiskOnceTheWorkIsSavedOrDropped)
{
    auto session = run();
    Query& q = session->SQLQuery1;
    EXPECT_TRUE(journals().empty()) << "no journal before any work";
    edit(q, "Антонов", "FIO", "Антонов-1");
    EXPECT_EQ(journals().size(), 1u);
    saveChanges(q, session->SQLTransaction1);
    EXPECT_TRUE(journals().empty()) << "saved";

    edit(q, "Борисов", "FIO", "Борисов-1");
    EXPECT_EQ(journals().size(), 1u);
    q.close();
    EXPECT_TRUE(journals().empty()) << "dropped";
}

TEST_F(ChangeJournalTest, ARunningProgramsJournalIsNotOfferedToAnother)
{
    auto first = run();
    edit(first->SQLQuery1, "Антонов", "FIO", "Антонов-1");
    auto second = run();
    EXPECT_TRUE(second->journal.leftBehind().empty()) << "held by the first, still running";
    edit(second->SQLQuery1, "Борисов", "FIO", "Борисов-1");
    EXPECT_EQ(journals().size(), 2u) << "each run keeps its own";

    first.reset();
    const std::vector<std::string> left = second->journal.leftBehind();
    ASSERT_EQ(left.size(), 1u);
    std::optional<UnsavedWork> work = second->journal.read(left[0]);
    ASSERT_TRUE(work);
    ASSERT_EQ(work->changes.size(), 1u);
    EXPECT_EQ(work->changes[0].values[1], "Антонов-1");
}
