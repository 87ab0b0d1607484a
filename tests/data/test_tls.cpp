// TLS against a real server that speaks it (scripts/dbserver.sh --test: a certificate of a test
// authority made with openssl when the server was started, and an account the server admits only
// over TLS): with the authority and the server's name checked, the register opens and saves over
// an encrypted connection; another authority, a name the certificate does not bear, and TLS
// required of a server without it are refused, in the operator's words and then the library's.
#include "host_command.h"
#include "test_accounts.h"
#include "test_database.h"

#include "base/utf8_path.h"
#include "data/dataset/field.h"
#include "data/register_session.h"
#include "data/save/save_changes.h"
#include "data/session/connection.h"
#include "data/session/error.h"
#include "data/session/statement.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>

using namespace kalvet;
using test::TestDatabase;

namespace {

const std::string kRefusedPrefix = "Не удалось подключиться к серверу базы данных: не удалось удостовериться, что это "
                                   "тот самый сервер, или зашифровать соединение с ним (TLS).";

// A file of the test server's folder, as this program opens it.
std::string serverFile(const std::string& name)
{
    return utf8FromPath(test::localPath(test::serverFolder() + "/" + name));
}

class TlsTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { db = std::make_unique<TestDatabase>("tls"); }
    static void TearDownTestSuite() { db.reset(); }

    void SetUp() override
    {
        const std::string file = serverFile("kalvet-tls.cnf");
        ASSERT_TRUE(std::filesystem::exists(pathFromUtf8(file)))
            << file << " is missing: the test server was not started with TLS (scripts/dbserver.sh start DIR --test)";
        tls = loadConnectionSettings(file);
        // The authority's file as this program opens it (on drive Z: under Wine).
        tls.tls.ca = utf8FromPath(test::localPath(tls.tls.ca));
        tls.database = db->name();
        db->clear();
        db->exec(test::fullRowInsert("Антонов"));
    }

    static std::string cipherOf(Connection& connection)
    {
        const SelectResult result = runSelect(connection, "SHOW SESSION STATUS LIKE 'Ssl_cipher'", {});
        if (result.rows.size() != 1)
            return {};
        return std::string(result.rows.cell(result.rows.row(0), 1).text());
    }

    // The message of a connect that was refused; empty when it connected.
    static std::string refusal(const ConnectionSettings& settings)
    {
        Connection connection(settings);
        try {
            connection.connect();
        } catch (const DbError& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Connection);
            EXPECT_FALSE(connection.connected());
            return e.what();
        }
        return {};
    }

    ConnectionSettings tls;
    static std::unique_ptr<TestDatabase> db;
};

std::unique_ptr<TestDatabase> TlsTest::db;

TEST_F(TlsTest, VerifiedTlsOpensAndSaves)
{
    ASSERT_TRUE(tls.tls.enabled && tls.tls.verifyServerCert);
    RegisterSession session(tls);
    session.SQLQuery1.setSql("select * from spisok order by FIO");
    session.SQLQuery1.open();
    ASSERT_EQ(session.SQLQuery1.recordCount(), 1u);
    // The session the server sees is encrypted.
    EXPECT_FALSE(cipherOf(session.MySQL55Connection1).empty());
    session.SQLQuery1.edit();
    session.SQLQuery1.fieldByName("PLACE_R").setAsText("по TLS");
    EXPECT_EQ(saveChanges(session.SQLQuery1, session.SQLTransaction1, {}), "");
    EXPECT_EQ(db->value("select PLACE_R from spisok"), "по TLS");
}

TEST_F(TlsTest, TheAccountThatRequiresTlsIsRefusedWithoutIt)
{
    ConnectionSettings plain = tls;
    plain.tls = {};
    const std::string message = refusal(plain);
    EXPECT_NE(message.find("Access denied"), std::string::npos) << message;
}

// The server refuses an account that requires TLS, asked over a plain connection, in the same
// words as a wrong password. Without TLS in the settings, the operator reads that the account may
// require it and what to set; with TLS asked for, or from a server that offers no TLS, only the
// refusal.
TEST_F(TlsTest, ARefusalOverAPlainConnectionSaysTheAccountMayRequireTls)
{
    const char* plainCnf = std::getenv("KALVET_TEST_PLAIN_CNF");
    ASSERT_NE(plainCnf, nullptr) << "KALVET_TEST_PLAIN_CNF names no server without TLS (scripts/test.sh starts one)";
    const std::string refused = "Сервер не принял имя учётной записи или пароль.\n";
    const std::string hint = "Если имя и пароль верны, возможно, эта учётная запись допускается только по "
                             "защищённому соединению (TLS)";
    ConnectionSettings noTls = tls;
    noTls.tls = {};
    ConnectionSettings wrongPasswordOverTls = tls;
    wrongPasswordOverTls.password += "x";
    ConnectionSettings wrongPasswordWithoutTls = noTls;
    wrongPasswordWithoutTls.password += "x";
    ConnectionSettings plainServer = loadConnectionSettings(utf8FromPath(test::localPath(plainCnf)));
    plainServer.password += "x";
    struct Case {
        const char* name;
        const ConnectionSettings& settings;
        bool hinted;
    };
    for (const Case& c : {Case{"the TLS account without TLS", noTls, true},
                          Case{"a wrong password without TLS", wrongPasswordWithoutTls, true},
                          Case{"a wrong password over TLS", wrongPasswordOverTls, false},
                          Case{"a wrong password, the server offers no TLS", plainServer, false}}) {
        SCOPED_TRACE(c.name);
        const std::string message = refusal(c.settings);
        EXPECT_EQ(message.rfind(refused, 0), 0u) << message;
        EXPECT_NE(message.find("Access denied"), std::string::npos) << message;
        for (const std::string& password : {tls.password, c.settings.password})
            EXPECT_EQ(message.find(password), std::string::npos);
        if (!c.hinted) {
            EXPECT_EQ(message.find("TLS"), std::string::npos) << message;
            continue;
        }
        // The hint right after the refusal, naming what to set; the library's words after it.
        EXPECT_EQ(message.find(hint), refused.size()) << message;
        for (const char* part : {"kalvet.cnf", "ssl-ca=", "ssl-verify-server-cert=1"})
            EXPECT_NE(message.find(part), std::string::npos) << part << "\n" << message;
        EXPECT_LT(message.find("ssl-verify-server-cert=1"), message.find("Access denied")) << message;
    }
}

TEST_F(TlsTest, AnotherAuthorityIsRefused)
{
    ConnectionSettings settings = tls;
    settings.tls.ca = serverFile("tls/other-ca.pem");
    const std::string message = refusal(settings);
    EXPECT_EQ(message.rfind(kRefusedPrefix, 0), 0u) << message;
    // The library's own words follow, naming the server.
    EXPECT_NE(message.find("127.0.0.1:" + std::to_string(tls.port) + ": "), std::string::npos) << message;
    EXPECT_EQ(message.find(tls.password), std::string::npos);
}

TEST_F(TlsTest, ANameTheCertificateDoesNotBearIsRefused)
{
    // The certificate is issued as for a server reached by its address: it names the server
    // 127.0.0.1 (an IP entry) and localhost (a DNS name) only. 127.0.0.2 is the same server
    // (it listens there too) under a name it does not bear.
    ConnectionSettings settings = tls;
    settings.host = "127.0.0.2";
    const std::string message = refusal(settings);
    EXPECT_EQ(message.rfind(kRefusedPrefix, 0), 0u) << message;
    EXPECT_NE(message.find("127.0.0.2"), std::string::npos) << message;

    // Without the name check the same connection is made: it was the name that was refused.
    settings.tls.verifyServerCert = false;
    EXPECT_EQ(refusal(settings), "");
}

TEST_F(TlsTest, EachNameTheCertificateBearsIsTaken)
{
    // The address, as the certificate's IP entry names it (the settings' own host), and the DNS
    // name, through the socket on Linux and over TCP on Windows. Windows' own name check matches
    // DNS names only: the address is compared with the certificate's IP entries.
    for (const char* host : {"127.0.0.1", "localhost"}) {
        SCOPED_TRACE(host);
        ConnectionSettings settings = tls;
        settings.host = host;
        if (settings.host == "localhost")
            settings.socket = test::serverSettings().socket;
        ASSERT_TRUE(settings.tls.verifyServerCert);
        EXPECT_EQ(refusal(settings), "");
        Connection connection(settings);
        connection.connect();
        EXPECT_FALSE(cipherOf(connection).empty());
    }
}

TEST_F(TlsTest, TlsRequiredOfAServerWithoutItIsRefused)
{
    const char* plainCnf = std::getenv("KALVET_TEST_PLAIN_CNF");
    ASSERT_NE(plainCnf, nullptr) << "KALVET_TEST_PLAIN_CNF names no server without TLS (scripts/test.sh starts one)";
    const ConnectionSettings plain = loadConnectionSettings(utf8FromPath(test::localPath(plainCnf)));
    ASSERT_NE(plain.port, 0u);
    // Over TCP, and through the socket where there is one; asked for TLS alone, and for TLS with
    // the authority and the name checked.
    for (const bool socket : {false, true}) {
        if (socket && plain.socket.empty())
            continue;
        for (const bool verified : {false, true}) {
            ConnectionSettings s = plain;
            if (!socket) {
                s.host = "127.0.0.1";
                s.socket.clear();
            }
            s.tls.enabled = true;
            if (verified) {
                s.tls.ca = tls.tls.ca;
                s.tls.verifyServerCert = true;
            }
            SCOPED_TRACE((socket ? "socket" : "TCP") + std::string(verified ? ", verified" : ""));
            const std::string message = refusal(s);
            EXPECT_EQ(message.rfind(kRefusedPrefix, 0), 0u) << message;
        }
    }
    // Without TLS asked for, the same server takes the connection.
    EXPECT_EQ(refusal(plain), "");
}

} // namespace
