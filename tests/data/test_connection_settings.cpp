#include "data/connection_settings.h"
#include "data/error.h"

#include "test_database.h"

#include <gtest/gtest.h>


using namespace kalvet;

TEST(ConnectionSettings, MissingFileGivesTheDefaults)
{
    const ConnectionSettings s = loadConnectionSettings("/nonexistent/kalvet.cnf");
    EXPECT_EQ(s.database, "orvik");
    EXPECT_EQ(s.user, "orvik_user");
    EXPECT_EQ(s.characterSet, "utf8mb4");
    EXPECT_EQ(s.host, "");
    EXPECT_EQ(s.port, 0u);
}

TEST(ConnectionSettings, KalvetGroupWinsOverClient)
{
    const ConnectionSettings s = parseConnectionSettings(R"(
# comment
[mysqld]
port = 1
[client]
host = db.local
port=3307
user=someone
password = "se#cret pass"   # a comment
ssl-ca=/etc/ca.pem
[kalvet]
user = orvik_user
Database=register
default_character_set=utf8mb4
)",
                                                         "kalvet.cnf");
    EXPECT_EQ(s.host, "db.local");
    EXPECT_EQ(s.port, 3307u);
    EXPECT_EQ(s.user, "orvik_user");
    EXPECT_EQ(s.password, "se#cret pass");
    EXPECT_EQ(s.database, "register");
    EXPECT_TRUE(s.tls.enabled);
    EXPECT_EQ(s.tls.ca, "/etc/ca.pem");
}

TEST(ConnectionSettings, MalformedFilesNameTheLineAndNeverThePassword)
{
    struct Case { const char* text; const char* fragment; };
    const Case cases[] = {
        {"password=TopSecret1\n", "line 1"},
        {"[client\npassword=TopSecret1\n", "line 1"},
        {"[client]\npassword=\"TopSecret1\n", "line 2"},
        {"[client]\npassword=TopSecret1\nport=abc\n", "line 3"},
        {"[client]\n!include /etc/other.cnf\n", "line 2"},
    };
    for (const Case& c : cases) {
        try {
            parseConnectionSettings(c.text, "kalvet.cnf");
            ADD_FAILURE() << "accepted: " << c.text;
        } catch (const DbError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.category(), ErrorCategory::Configuration);
            EXPECT_NE(message.find("kalvet.cnf"), std::string::npos) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
            EXPECT_EQ(message.find("TopSecret1"), std::string::npos) << message;
        }
    }
}

TEST(ConnectionSettings, UnreadableFileIsAnError)
{
    // A file that opens but cannot be read, whoever runs the test (root reads every mode).
    try {
        loadConnectionSettings("/proc/self/mem");
        FAIL() << "an unreadable file was taken for settings";
    } catch (const DbError& e) {
        EXPECT_EQ(e.category(), ErrorCategory::Configuration);
        EXPECT_NE(std::string(e.what()).find("Input/output error"), std::string::npos) << e.what();
    }
}

TEST(ConnectionSettings, FolderInsteadOfFileIsAnError)
{
    test::TempDir dir;
    EXPECT_THROW(loadConnectionSettings(dir.path()), DbError);
}
