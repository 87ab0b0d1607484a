// Each operator under an account of their own, made by scripts/accounts.sh: what the account may
// do is read from the server's rights when the program connects (never by trying a write); every
// save goes to the server under the operator's own account; a right taken away while the program
// runs refuses the save and keeps every change.
#include "test_accounts.h"
#include "test_database.h"

#include "data/dataset/field.h"
#include "data/register_session.h"
#include "data/save/register_access.h"
#include "data/save/save_changes.h"
#include "data/session/connection.h"
#include "data/session/error.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>

using namespace kalvet;
using test::OperatorAccount;
using test::TestDatabase;

namespace {

class AccountsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("accounts"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        db->clear();
        db->exec(test::fullRowInsert("Антонов"));
        db->exec(test::fullRowInsert("Борисов"));
    }

    static void open(RegisterSession& s)
    {
        s.SQLQuery1.close();
        s.SQLQuery1.setSql("select * from spisok order by FIO");
        s.SQLQuery1.open();
    }

    static std::string qualified(const std::string& table) { return "`" + db->name() + "`.`" + table + "`"; }

    static std::unique_ptr<TestDatabase> db;
};

std::unique_ptr<TestDatabase> AccountsTest::db;

TEST_F(AccountsTest, WhatAnAccountMayDoIsReadFromItsRightsAtConnect)
{
    const OperatorAccount writer(*db, "w", OperatorAccount::Kind::Operator);
    const OperatorAccount viewer(*db, "v", OperatorAccount::Kind::ViewOnly);
    const OperatorAccount noDelete(*db, "d", OperatorAccount::Kind::Operator);
    const OperatorAccount noMarks(*db, "m", OperatorAccount::Kind::Operator);
    const OperatorAccount byRole(*db, "r", OperatorAccount::Kind::ViewOnly);
    const std::string role = byRole.name() + "_role";
    test::runAsAdministrator("REVOKE DELETE ON " + qualified("spisok") + " FROM '" + noDelete.name() + "'@'%';"
                             + "REVOKE INSERT, UPDATE ON " + qualified("kalvet_saves") + " FROM '" + noMarks.name()
                             + "'@'%';"
                             // The writing rights given through a role the account takes at login.
                             + "CREATE ROLE " + role + "; GRANT INSERT, UPDATE, DELETE ON " + qualified("spisok")
                             + " TO " + role + "; GRANT SELECT, INSERT, UPDATE ON " + qualified("kalvet_saves") + " TO "
                             + role + "; GRANT " + role + " TO '" + byRole.name() + "'@'%'; SET DEFAULT ROLE " + role
                             + " FOR '" + byRole.name() + "'@'%';");
    struct Case {
        const char* what;
        ConnectionSettings settings;
        RegisterAccess expected;
    };
    const Case cases[] = {
        {"the database's own account (rights on the whole database)", db->settings(), RegisterAccess::Full},
        {"an operator's account", writer.settings(), RegisterAccess::Full},
        {"a view-only account", viewer.settings(), RegisterAccess::ViewOnly},
        {"an operator's account without DELETE", noDelete.settings(), RegisterAccess::ViewOnly},
        {"an operator's account that cannot write save marks", noMarks.settings(), RegisterAccess::ViewOnly},
        {"writing rights through a role", byRole.settings(), RegisterAccess::Full},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RegisterSession session(c.settings);
        std::vector<RegisterAccess> told;
        session.setAccessListener([&](RegisterAccess access) { told.push_back(access); });
        // As the program does once it has logged in.
        session.readAccess();
        open(session);
        EXPECT_EQ(session.access(), c.expected);
        EXPECT_EQ(told, std::vector<RegisterAccess>{c.expected});
        EXPECT_EQ(session.SQLQuery1.recordCount(), 2u);
        // Nothing was written in finding out.
        EXPECT_EQ(db->count(), 2);
        EXPECT_EQ(db->value("select count(*) from kalvet_saves"), "0");
    }
    test::runAsAdministrator("DROP ROLE " + role + ";");
}

TEST_F(AccountsTest, EachOperatorsSaveReachesTheServerUnderTheirOwnAccount)
{
    // The session's login account of every statement that changes a row.
    db->exec("create table saved_by (login varchar(200))");
    db->exec("create trigger record_login after update on spisok for each row "
             "insert into saved_by values (substring_index(user(), '@', 1))");
    std::vector<std::unique_ptr<OperatorAccount>> operators;
    std::set<std::string> names;
    for (const char* suffix : {"a", "b", "c"}) {
        operators.push_back(std::make_unique<OperatorAccount>(*db, suffix, OperatorAccount::Kind::Operator));
        names.insert(operators.back()->name());
    }
    int n = 0;
    for (const auto& account : operators) {
        RegisterSession session(account->settings());
        open(session);
        session.SQLQuery1.edit();
        session.SQLQuery1.fieldByName("PLACE_R").setAsText("место " + std::to_string(++n));
        EXPECT_EQ(saveChanges(session.SQLQuery1, session.SQLTransaction1, {}), "");
    }
    std::set<std::string> logins;
    for (const auto& row : db->rows("select login from saved_by"))
        logins.insert(*row[0]);
    EXPECT_EQ(logins, names);
    EXPECT_EQ(db->value("select PLACE_R from spisok where FIO = 'Антонов'"), "место 3");
    db->exec("drop trigger record_login");
    db->exec("drop table saved_by");
}

TEST_F(AccountsTest, ARightTakenAwayWhileTheProgramRunsLosesNothing)
{
    const OperatorAccount account(*db, "t", OperatorAccount::Kind::Operator);
    RegisterSession session(account.settings());
    open(session);
    EXPECT_EQ(session.access(), RegisterAccess::Full);
    session.SQLQuery1.edit();
    session.SQLQuery1.fieldByName("PLACE_R").setAsText("новое место");
    session.SQLQuery1.post();
    session.SQLQuery1.insert();
    session.SQLQuery1.fieldByName("FIO").setAsText("Васильев");
    session.SQLQuery1.post();
    ASSERT_EQ(session.SQLQuery1.pendingChangeCount(), 2u);

    test::runAsAdministrator("REVOKE UPDATE ON " + qualified("spisok") + " FROM '" + account.name() + "'@'%';");
    try {
        saveChanges(session.SQLQuery1, session.SQLTransaction1, {});
        FAIL() << "a save went through without the right to change rows";
    } catch (const DbError& refused) {
        EXPECT_NE(std::string(refused.what()).find("denied"), std::string::npos) << refused.what();
    }
    EXPECT_EQ(session.SQLQuery1.pendingChangeCount(), 2u);
    EXPECT_EQ(db->count(), 2);
    EXPECT_EQ(db->value("select PLACE_R from spisok where FIO = 'Антонов'"), "x");

    // Given back, the next save writes each change once.
    test::runAsAdministrator("GRANT UPDATE ON " + qualified("spisok") + " TO '" + account.name() + "'@'%';");
    EXPECT_EQ(saveChanges(session.SQLQuery1, session.SQLTransaction1, {}), "");
    EXPECT_EQ(db->count(), 3);
    EXPECT_EQ(db->count("FIO = 'Васильев'"), 1);
    EXPECT_EQ(db->value("select PLACE_R from spisok where FIO = 'Антонов'"), "новое место");
}

TEST_F(AccountsTest, AWrongPasswordOrALockedAccountIsToldInPlainWords)
{
    const OperatorAccount account(*db, "k", OperatorAccount::Kind::Operator);
    const auto refusal = [&](const ConnectionSettings& settings) {
        Connection connection(settings);
        try {
            connection.connect();
        } catch (const DbError& e) {
            EXPECT_EQ(std::string(e.what()).find(account.settings().password), std::string::npos);
            return std::string(e.what());
        }
        return std::string("connected");
    };
    ConnectionSettings wrong = account.settings();
    wrong.password += "x";
    std::string message = refusal(wrong);
    EXPECT_EQ(message.rfind("Сервер не принял имя учётной записи или пароль.\n", 0), 0u) << message;

    test::runAsAdministrator("ALTER USER '" + account.name() + "'@'%' ACCOUNT LOCK;");
    message = refusal(account.settings());
    EXPECT_EQ(message.rfind("Учётная запись заблокирована администратором базы данных", 0), 0u) << message;
}

// A refusal for the account's rights told as a refused save ("…не потеряны"), not as an unexpected
// error, whether the server refuses a row's statement when it is prepared or the save's mark after
// every row went through.
TEST_F(AccountsTest, ARightTakenAwayIsToldAsARefusedSave)
{
    const OperatorAccount account(*db, "s", OperatorAccount::Kind::Operator);
    RegisterSession session(account.settings());
    open(session);
    session.SQLQuery1.edit();
    session.SQLQuery1.fieldByName("PLACE_R").setAsText("новое место");
    session.SQLQuery1.post();
    for (const char* revoke : {"UPDATE ON spisok", "INSERT ON kalvet_saves"}) {
        SCOPED_TRACE(revoke);
        const std::string what = revoke;
        const std::string right = what.substr(0, what.find(' '));
        const std::string table = qualified(what.substr(what.rfind(' ') + 1));
        test::runAsAdministrator("REVOKE " + right + " ON " + table + " FROM '" + account.name() + "'@'%';");
        try {
            saveChanges(session.SQLQuery1, session.SQLTransaction1, {});
            ADD_FAILURE() << "saved without the right";
        } catch (const SaveRefusedError& e) {
            EXPECT_NE(std::string(e.what()).find("не потеряны"), std::string::npos) << e.what();
        } catch (const DbError& e) {
            ADD_FAILURE() << "told as an unexpected error: " << e.what();
        }
        EXPECT_EQ(session.SQLQuery1.pendingChangeCount(), 1u);
        test::runAsAdministrator("GRANT " + right + " ON " + table + " TO '" + account.name() + "'@'%';");
    }
}

} // namespace
