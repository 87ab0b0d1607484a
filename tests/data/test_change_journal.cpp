// The journal of the grid's unsaved work, against the real server: what one run of the program
// left unsaved (changes, new rows, deletions, the row being edited, a save whose COMMIT answer was
// lost) is given back to the next run for the same register and written once by its save; a
// journal is kept from other accounts, read up to a record a crash cut short, never given to
// another register, and gone once nothing is left unsaved.
#include "private_file.h"
#include "tcp_proxy.h"
#include "test_database.h"

#include "data/dataset/field.h"
#include "data/dataset/record_selection.h"
#include "data/dataset/register_table.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/session/error.h"
#include "platform/journal_file.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

using namespace kalvet;
using test::TcpProxy;
using test::TempDir;
using test::TestDatabase;

namespace {

// No branch ticked: every row of the register.
const BranchTicks kEveryBranch{false, false, false};

/// The records a new change cache tells its listener, as a journal keeps them.
class StepRecorder final : public WorkListener {
public:
    explicit StepRecorder(std::string key) : m_key(std::move(key)) {}
    void selectionOpened(const GridSelection&) override {}
    void workMoved(const WorkStep& step) override
    {
        records.push_back(journal_format::step(step, 1700000000, records.size() + 1, m_key));
    }
    std::vector<std::string> records;

private:
    std::string m_key;
};

/// A row of the register with the given full name, every other value typed as a new row's.
RecordValues registerRow(const std::optional<std::string>& fio)
{
    RecordValues row;
    for (const FieldDef& field : register_table::fields())
        row.push_back(field.kind == FieldKind::Text       ? std::optional<std::string>("?")
                          : field.kind == FieldKind::Date ? std::optional<std::string>("2001-01-01")
                                                          : std::optional<std::string>("1"));
    row[0] = std::nullopt;
    row[1] = fio;
    return row;
}

/// Writes a journal at path as anyone could: for the identity, sealed with the password (nothing:
/// sealed without one), with the selection and new rows of the given full names.
void writeJournal(const std::string& path, const JournalIdentity& identity, const std::optional<std::string>& password,
                  const GridSelection& selection, const std::vector<std::optional<std::string>>& newRows)
{
    journal_format::Seal seal{std::string(journal_format::kSaltBytes, 's'), password.has_value()};
    const std::string key = password ? journal_format::deriveKey(*password, seal, identity) : std::string();
    std::vector<ResultColumn> columns;
    for (const FieldDef& field : register_table::fields())
        columns.push_back({field.name, field.kind});
    RowStore store;
    ChangeCache cache("SQLQuery1", columns, store, [](std::string_view) { return -1; });
    StepRecorder recorder(key);
    cache.setListener(&recorder);
    for (const std::optional<std::string>& fio : newRows)
        cache.add(CachedChange::Kind::Insert, registerRow(fio), nullptr);
    std::vector<std::string> records{journal_format::header(identity, seal, selection, key)};
    records.insert(records.end(), recorder.records.begin(), recorder.records.end());
    std::string failure;
    ASSERT_TRUE(JournalFile::start(path, records, failure)) << failure;
}

class ChangeJournalTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("journal"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        // The user's data folder is the test's own: the journals go where the program puts them.
        test::useUserDataFolder(home.path());
        std::string problem;
        folder = JournalFile::userFolder(problem);
        ASSERT_FALSE(folder.empty()) << problem;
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
        // The whole register, sorted by full name: "Открыть" with no branch ticked.
        selectBranches(session->SQLQuery1, kEveryBranch);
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

    /// The work a journal gives back; nothing when it is not given back.
    static std::optional<UnsavedWork> workOf(const RegisterSession& session, const std::string& path)
    {
        ChangeJournal::Reading reading = session.journal.read(path);
        if (reading.problem != journal_format::Problem::None)
            return std::nullopt;
        return std::move(reading.work);
    }

    /// A journal of one change, left by a run that ended without a word: its file, under the
    /// name the program gives this register's journals.
    std::string journalLeftBehind()
    {
        {
            auto first = run();
            edit(first->SQLQuery1, "Антонов", "FIO", "Антонов-1");
        }
        EXPECT_EQ(journals().size(), 1u);
        return journals().empty() ? std::string() : journals()[0];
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
    std::optional<UnsavedWork> work = workOf(*next, left[0]);
    ASSERT_TRUE(work);
    EXPECT_EQ(work->changes.size(), 4u);
    EXPECT_EQ(work->selection.kind, GridSelection::Kind::Branches) << "the selection as values, not a statement";
    EXPECT_EQ(work->selection.branches, kEveryBranch);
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
        std::optional<UnsavedWork> work = workOf(*next, left[0]);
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
    EXPECT_FALSE(workOf(*elsewhere, journals()[0]));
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
    std::optional<UnsavedWork> work = workOf(*next, path);
    ASSERT_TRUE(work);
    ASSERT_EQ(work->changes.size(), 1u);
    EXPECT_EQ(work->changes[0].values[1], "Антонов-1");
    EXPECT_TRUE(work->cutShort) << "the offer says that its last changes could not be read";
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
    std::optional<UnsavedWork> work = workOf(*second, left[0]);
    ASSERT_TRUE(work);
    ASSERT_EQ(work->changes.size(), 1u);
    EXPECT_EQ(work->changes[0].values[1], "Антонов-1");
}

TEST_F(ChangeJournalTest, OnlyAJournalSealedWithTheAccountsPasswordIsGivenBack)
{
    const std::string path = journalLeftBehind();
    auto next = run();
    const JournalIdentity who = next->journal.identity();
    const std::string password = db->settings().password;
    // Statements where a journal once held one, and in every text: data, never run.
    GridSelection search;
    search.kind = GridSelection::Kind::Search;
    search.searchText = "'; DELETE FROM spisok; --";
    const std::string planted = "Robert'); DELETE FROM spisok WHERE PR_KEY > 0; --";

    struct Case {
        const char* what;
        JournalIdentity identity;
        std::optional<std::string> password;
        journal_format::Problem problem;
    };
    JournalIdentity otherAccount = who;
    otherAccount.user = "someone_else";
    const Case cases[] = {
        {"sealed with another password", who, std::string("not-the-password"), journal_format::Problem::NotAuthentic},
        {"not sealed, for an account with a password", who, std::nullopt, journal_format::Problem::NotAuthentic},
        {"another account's, under this one's name", otherAccount, password, journal_format::Problem::OtherRegister},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        writeJournal(path, c.identity, c.password, search, {planted});
        EXPECT_EQ(next->journal.read(path).problem, c.problem);
        EXPECT_EQ(next->journal.leftBehind(), std::vector<std::string>{path}) << "left where it is until set aside";
    }

    // Sealed by the account: its selection is opened by the program's own statements, its rows are
    // data.
    writeJournal(path, who, password, search, {planted});
    ChangeJournal::Reading reading = next->journal.read(path);
    ASSERT_EQ(reading.problem, journal_format::Problem::None);
    EXPECT_EQ(reading.work.selection, search);
    next->restoreWork(reading.work);
    Query& q = next->SQLQuery1;
    EXPECT_EQ(q.recordCount(), 1u) << "no name begins with the searched text; the new row is shown";
    EXPECT_EQ(db->count(), 3);
    EXPECT_EQ(saveChanges(q, next->SQLTransaction1), "");
    EXPECT_EQ(db->count(), 4);
    EXPECT_EQ(db->count("FIO = 'Robert''); DELETE FROM spisok WHERE PR_KEY > 0; --'"), 1);
}

TEST_F(ChangeJournalTest, AJournalAlteredOrCutInTheMiddleIsNotGivenBack)
{
    const std::string path = journalLeftBehind();
    std::string failure;
    const std::optional<JournalFile::Records> genuine = JournalFile::read(path, failure);
    ASSERT_TRUE(genuine) << failure;
    ASSERT_GE(genuine->records.size(), 3u);
    auto next = run();
    ASSERT_EQ(next->journal.read(path).problem, journal_format::Problem::None);

    std::vector<std::string> altered = genuine->records;
    const std::size_t at = altered[1].find("Антонов-1");
    ASSERT_NE(at, std::string::npos);
    altered[1].replace(at, std::string("Антонов-1").size(), "Антонов-2");
    std::vector<std::string> without = genuine->records;
    without.erase(without.begin() + 1);
    for (const auto& records : {altered, without}) {
        ASSERT_TRUE(JournalFile::start(path, records, failure)) << failure;
        EXPECT_EQ(next->journal.read(path).problem, journal_format::Problem::NotAuthentic);
    }
    EXPECT_TRUE(db->recordedChanges().empty());
}

TEST_F(ChangeJournalTest, ARowBroughtBackIsRefusedAsATypedOneWouldBe)
{
    const std::string path = journalLeftBehind();
    auto next = run();
    GridSelection everyone;
    everyone.kind = GridSelection::Kind::Branches;
    everyone.branches = kEveryBranch;
    writeJournal(path, next->journal.identity(), db->settings().password, everyone, {std::nullopt});
    ChangeJournal::Reading reading = next->journal.read(path);
    ASSERT_EQ(reading.problem, journal_format::Problem::None);
    next->restoreWork(reading.work);
    Query& q = next->SQLQuery1;
    try {
        saveChanges(q, next->SQLTransaction1);
        FAIL() << "a new row without a full name was saved";
    } catch (const DbError& error) {
        EXPECT_EQ(std::string(error.what()), "Field \"FIO\" is required, but not supplied.");
    }
    EXPECT_EQ(q.pendingChangeCount(), 1u) << "kept, to be put right";
    EXPECT_TRUE(q.fieldByName("FIO").isNull()) << "the refused row is the current one";
    EXPECT_TRUE(db->recordedChanges().empty());
}

TEST_F(ChangeJournalTest, AJournalHeldByAnotherRunningCopyIsNeitherOfferedNorTaken)
{
    const std::string path = journalLeftBehind();
    auto first = run();
    auto second = run();
    std::string failure;
    JournalFile::Claim claim = first->journal.claim(path, failure);
    ASSERT_TRUE(claim) << failure;
    EXPECT_TRUE(second->journal.leftBehind().empty());
    EXPECT_TRUE(second->journal.heldElsewhere());
    EXPECT_FALSE(second->journal.claim(path, failure)) << "taken by the first";
    EXPECT_FALSE(failure.empty());

    // Brought back by the first, it stays held while its work is unsaved.
    ChangeJournal::Reading reading = first->journal.read(path);
    ASSERT_EQ(reading.problem, journal_format::Problem::None);
    first->restoreWork(reading.work, std::move(claim));
    EXPECT_TRUE(second->journal.leftBehind().empty());
    EXPECT_FALSE(second->journal.claim(path, failure));
    EXPECT_EQ(saveChanges(first->SQLQuery1, first->SQLTransaction1), "");
    EXPECT_EQ(db->recordedChanges(), std::vector<std::string>{"update Антонов-1"});
    EXPECT_TRUE(journals().empty());
}

#ifndef _WIN32
TEST_F(ChangeJournalTest, WhatIsNotARegularFileOfAStatedSizeIsRefusedAtOnce)
{
    const std::string path = journalLeftBehind();
    const std::string target = path + ".target";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a pipe", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
        {"a link to a device that never ends", [&] { std::filesystem::create_symlink("/dev/zero", path); }},
        {"a file larger than a journal may be",
         [&] {
             std::filesystem::resize_file(target, 0);
             std::filesystem::resize_file(target, JournalFile::kMaxBytes + 1);
             std::filesystem::create_symlink(target, path);
         }},
    };
    {
        std::ofstream make(target);
    }
    auto next = run();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(path);
        c.make();
        const ChangeJournal::Reading reading = next->journal.read(path);
        EXPECT_EQ(reading.problem, journal_format::Problem::NotAJournal);
        EXPECT_FALSE(reading.reason.empty());
    }
}

TEST_F(ChangeJournalTest, AFolderThatCannotKeepTheJournalIsToldAtTheFirstChange)
{
    // The folder of journals is a link (to a folder of someone else's, say).
    const std::filesystem::path elsewhere = std::filesystem::path(home.path()) / "elsewhere";
    std::filesystem::create_directory(elsewhere);
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory_symlink(elsewhere, folder);
    std::string problem;
    EXPECT_EQ(JournalFile::userFolder(problem), "");
    EXPECT_NE(problem.find("не папка"), std::string::npos) << problem;

    RegisterSession session(db->settings());
    session.journal.cannotKeep(problem);
    std::vector<std::string> told;
    session.journal.setFailureHandler([&](const std::string& reason) { told.push_back(reason); });
    selectBranches(session.SQLQuery1, kEveryBranch);
    EXPECT_TRUE(told.empty()) << "nothing typed yet";
    edit(session.SQLQuery1, "Антонов", "FIO", "Антонов-1");
    edit(session.SQLQuery1, "Борисов", "FIO", "Борисов-1");
    EXPECT_EQ(told, std::vector<std::string>{problem}) << "told once, at the first change";
    EXPECT_EQ(saveChanges(session.SQLQuery1, session.SQLTransaction1), "") << "the work goes on";
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
}
#endif
