#include "data/session/connection.h"
#include "data/session/connection_settings.h"
#include "data/session/error.h"
#include "data/session/server_errors.h"

#include "host_command.h"
#include "tcp_proxy.h"
#include "test_database.h"

#include "base/utf8_path.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string_view>

#include <fstream>
#include <optional>
#include <sys/stat.h>
#ifndef _WIN32
#include <unistd.h>
#endif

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

TEST(ConnectionSettings, TimeoutsHaveDefaultsAndTakeWholeSeconds)
{
    const ConnectionSettings defaults = parseConnectionSettings("[client]\n", "kalvet.cnf");
    EXPECT_EQ(defaults.readTimeoutSeconds, 120u);
    EXPECT_EQ(defaults.writeTimeoutSeconds, 60u);
    const ConnectionSettings s
        = parseConnectionSettings("[client]\nread-timeout=30\n[kalvet]\nwrite_timeout=15\n", "kalvet.cnf");
    EXPECT_EQ(s.readTimeoutSeconds, 30u);
    EXPECT_EQ(s.writeTimeoutSeconds, 15u);
}

TEST(ConnectionSettings, HostTakesOneServerOrAListOfThem)
{
    struct Case {
        const char* host;
        std::vector<std::pair<std::string, unsigned>> servers; ///< empty: malformed
    };
    const Case cases[] = {
        {"", {{"", 3306}}},
        {"db.local", {{"db.local", 3306}}},
        {"db.local:3310", {{"db.local", 3310}}},
        {"node1:4001, node2:4002,node3", {{"node1", 4001}, {"node2", 4002}, {"node3", 3306}}},
        {"[::1]:4001,::1", {{"::1", 4001}, {"::1", 3306}}},
        {"127.0.0.1:1,127.0.0.1:65535", {{"127.0.0.1", 1}, {"127.0.0.1", 65535}}},
        {"node1:4001,", {}},
        {",node1", {}},
        {"node1:0", {}},
        {"node1:65536", {}},
        {":4001", {}},
        {"[::1", {}},
        {"[::1]4001", {}},
        // Several colons make an IPv6 address, never a host and a port.
        {"127.0.0.1::4704", {}},
        {"db.local::4704", {}},
        {"db.local:4001:4002", {}},
        {"1:2:3:4:5:6:7:8:9", {}},
        {"1::2::3", {}},
        {"12345::1", {}},
        {"::1%", {}},
        {"::ffff:127.0.0.1.1", {}},
        {"::ffff:127.0.0.256", {}},
        {"[db.local]:4001", {}},
        {"[]:4001", {}},
        {"1:2:3:4:5:6:7:8", {{"1:2:3:4:5:6:7:8", 3306}}},
        {"fe80::1%eth0,::", {{"fe80::1%eth0", 3306}, {"::", 3306}}},
        {"::ffff:127.0.0.1", {{"::ffff:127.0.0.1", 3306}}},
        {"[2001:db8::7]:4001", {{"2001:db8::7", 4001}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.host);
        const auto servers = parseServerList(c.host, 3306);
        if (c.servers.empty()) {
            EXPECT_FALSE(servers.has_value());
            continue;
        }
        ASSERT_TRUE(servers.has_value());
        std::vector<std::pair<std::string, unsigned>> got;
        for (const ServerAddress& server : *servers)
            got.emplace_back(server.host, server.port);
        EXPECT_EQ(got, c.servers);
    }
}

TEST(ConnectionSettings, PortsAndTimeoutsInRange)
{
    EXPECT_EQ(parseConnectionSettings("[client]\nport=65535\n", "kalvet.cnf").port, 65535u);
    // 0: the client library's default port, as MySQL's own clients take it.
    EXPECT_EQ(parseConnectionSettings("[client]\nport=0\n", "kalvet.cnf").port, 0u);
    // A connect never waits without a bound: 0 means the default.
    EXPECT_EQ(parseConnectionSettings("[client]\n", "kalvet.cnf").connectTimeoutSeconds, 10u);
    EXPECT_EQ(parseConnectionSettings("[client]\nconnect-timeout=0\n", "kalvet.cnf").connectTimeoutSeconds, 10u);
    EXPECT_EQ(parseConnectionSettings("[client]\nconnect-timeout=3\n", "kalvet.cnf").connectTimeoutSeconds, 3u);
}

TEST(ConnectionSettings, ConnectTimeoutOfZeroStillEndsAtAServerThatNeverAnswers)
{
    // A server that takes the connection and never says a word: the system completes the
    // connections of a listening socket nobody accepts.
    [[maybe_unused]] const test::proxy_socket::Library winsock;
    const auto listener = test::proxy_socket::open();
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    ASSERT_EQ(::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(::listen(listener, 8), 0);
    ASSERT_EQ(::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length), 0);
    const std::string text = "[client]\nhost=127.0.0.1\nport=" + std::to_string(ntohs(address.sin_port))
        + "\nuser=orvik_user\npassword=x\nconnect-timeout=0\n";
    for (const std::string& extra : {std::string(), std::string("connect-timeout=1\n")}) {
        SCOPED_TRACE(extra);
        Connection silent(parseConnectionSettings(text + extra, "kalvet.cnf"));
        try {
            silent.connect();
            ADD_FAILURE() << "connected to a server that never answered";
        } catch (const DbError& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Connection);
            EXPECT_EQ(std::string(e.what()).rfind("Не удалось подключиться к серверу базы данных.", 0), 0u) << e.what();
        }
    }
    test::proxy_socket::close(listener);
}

TEST(ConnectionSettings, TheOperatorIsAskedOnlyWhenTheFileHoldsNoPassword)
{
    struct Case {
        const char* text;
        bool ask;
        const char* user; ///< the account suggested, or used
    };
    const Case cases[] = {
        // Neither an account nor a password: a desktop several operators share.
        {"[client]\nhost=db.local\n", true, ""},
        // "password" without a value, as MySQL's own clients read it: asked for.
        {"[client]\nuser=anna\npassword\n", true, "anna"},
        {"[client]\npassword\n", true, ""},
        {"[client]\npassword=x\n[kalvet]\npassword\n", true, ""},
        // A password, even an empty one, or an account alone (logging in by the system's word):
        // as before, nothing asked.
        {"[client]\nuser=anna\npassword=secret\n", false, "anna"},
        {"[client]\nuser=anna\npassword=\n", false, "anna"},
        {"[client]\nuser=anna\n", false, "anna"},
        {"[client]\npassword=secret\n", false, "orvik_user"},
        {"[client]\npassword\n[kalvet]\npassword=secret\n", false, "orvik_user"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const ConnectionSettings s = parseConnectionSettings(c.text, "kalvet.cnf");
        EXPECT_EQ(s.askCredentials, c.ask);
        EXPECT_EQ(s.user, c.user);
    }
    // No file at all: the defaults, as before.
    EXPECT_FALSE(loadConnectionSettings("/nonexistent/kalvet.cnf").askCredentials);
}

TEST(ConnectionSettings, ConnectTriesTheListInOrderAndNamesEveryServerThatFailed)
{
    const ConnectionSettings server = test::serverSettings();
    if (server.port == 0)
        GTEST_SKIP() << "the test server has no TCP port";
    ConnectionSettings s = server;
    s.socket.clear();
    s.connectTimeoutSeconds = 5;
    // Two closed ports of this machine before the server: refused at once, then connected.
    s.host = "127.0.0.1:1,127.0.0.1:2,127.0.0.1:" + std::to_string(server.port);
    Connection c(s);
    c.connect();
    EXPECT_EQ(c.server().port, server.port);

    s.host = "127.0.0.1:1,127.0.0.1:2";
    Connection none(s);
    try {
        none.connect();
        ADD_FAILURE() << "connected to a closed port";
    } catch (const DbError& e) {
        const std::string message = e.what();
        EXPECT_EQ(e.category(), ErrorCategory::Connection);
        EXPECT_EQ(message.rfind("Не удалось подключиться к серверу базы данных.", 0), 0u) << message;
        EXPECT_NE(message.find("127.0.0.1:1: "), std::string::npos) << message;
        EXPECT_NE(message.find("127.0.0.1:2: "), std::string::npos) << message;
        EXPECT_EQ(message.find(s.password), std::string::npos);
    }
}

TEST(ConnectionSettings, MalformedFilesNameTheLineAndNeverThePassword)
{
    using namespace std::string_view_literals;
    struct Case {
        std::string_view text;
        const char* fragment;
    };
    const Case cases[] = {
        {"password=TopSecret1\n", "line 1"},
        {"[client\npassword=TopSecret1\n", "line 1"},
        {"[client]\npassword=\"TopSecret1\n", "line 2"},
        {"[client]\npassword=TopSecret1\nport=abc\n", "line 3"},
        {"[client]\n!include /etc/other.cnf\n", "line 2"},
        {"[client]\npassword=TopSecret1\nread-timeout=soon\n", "line 3"},
        {"[client]\npassword=TopSecret1\nhost=a:1,,b:2\n", "line 3"},
        {"[client]\npassword=TopSecret1\nhost=a:99999\n", "line 3"},
        {"[client]\npassword=TopSecret1\nhost=a:port\n", "line 3"},
        // A zero byte would cut the value short where the client library reads it.
        {"[client]\npassword=TopSecret1\nhost=db\0.local\n"sv, "line 3"},
        {"[client]\npassword=Top\0Secret1\n"sv, "line 2"},
        {"[client]\nuser=orvik_user\0\n"sv, "line 2"},
        {"\xFF\xFE[\0c\0l\0i\0e\0n\0t\0]\0\n\0"sv, "line 1"},
        // As a host list does, a port refuses what no port can be.
        {"[client]\npassword=TopSecret1\nport=70000\n", "line 3"},
        {"[client]\npassword=TopSecret1\nport=65536\n", "line 3"},
        {"[client]\npassword=TopSecret1\n\nhost=127.0.0.1::4704\n", "line 4"},
    };
    for (const Case& c : cases) {
        try {
            parseConnectionSettings(c.text, "kalvet.cnf");
            ADD_FAILURE() << "accepted: " << std::string(c.text);
        } catch (const DbError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.category(), ErrorCategory::Configuration);
            EXPECT_NE(message.find("kalvet.cnf"), std::string::npos) << message;
            EXPECT_NE(message.find(c.fragment), std::string::npos) << message;
            EXPECT_EQ(message.find("TopSecret1"), std::string::npos) << message;
        }
    }
}

#ifdef __linux__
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
#endif

TEST(ConnectionSettings, FolderInsteadOfFileIsAnError)
{
    test::TempDir dir;
    try {
        loadConnectionSettings(dir.path());
        FAIL() << "a folder was taken for settings";
    } catch (const DbError& e) {
        EXPECT_EQ(e.category(), ErrorCategory::Configuration);
        EXPECT_NE(std::string(e.what()).find("\"" + dir.path() + "\": it is a folder, not a regular file"),
                  std::string::npos)
            << e.what();
    }
}

TEST(ConnectionSettings, OnlyFullUtf8IsAcceptedAsTheCharacterSet)
{
    struct Case {
        const char* value;
        bool accepted;
    };
    const Case cases[] = {
        {"utf8mb4", true},  {"UTF8MB4", true}, {"latin1", false}, {"utf8", false}, {"UTF8", false},
        {"utf8mb3", false}, {"cp1251", false}, {"koi8r", false},  {"", false},
    };
    for (const Case& c : cases) {
        const std::string text = std::string("[client]\nuser=u\ndefault-character-set=") + c.value + "\n";
        if (c.accepted) {
            EXPECT_EQ(parseConnectionSettings(text, "kalvet.cnf").characterSet, "utf8mb4") << c.value;
            continue;
        }
        try {
            parseConnectionSettings(text, "kalvet.cnf");
            ADD_FAILURE() << "accepted: " << c.value;
        } catch (const DbError& e) {
            const std::string message = e.what();
            EXPECT_EQ(e.category(), ErrorCategory::Configuration);
            EXPECT_NE(message.find("line 3"), std::string::npos) << message;
            EXPECT_NE(message.find("must be utf8mb4"), std::string::npos) << message;
        }
    }
}

TEST(ConnectionSettings, SwitchesTakeWhatMysqlClientsTakeAndRefuseTheRest)
{
    struct Case {
        const char* value;
        std::optional<bool> on;
    };
    const Case cases[] = {
        {"1", true},          {"0", false},
        {"on", true},         {"OFF", false},
        {"On", true},         {"true", true},
        {"FALSE", false},     {"True", true},
        {"yes", true},        {"No", false},
        {"YES", true},        {"off", false},
        {"2", std::nullopt},  {"enabled", std::nullopt},
        {"y", std::nullopt},  {"tru", std::nullopt},
        {"-1", std::nullopt},
    };
    for (const char* key : {"ssl", "ssl-verify-server-cert", "ssl_verify_server_cert"}) {
        for (const Case& c : cases) {
            const std::string text = std::string("[client]\n") + key + "=" + c.value + "\n";
            SCOPED_TRACE(text);
            if (!c.on) {
                EXPECT_THROW(parseConnectionSettings(text, "kalvet.cnf"), DbError);
                continue;
            }
            const ConnectionSettings s = parseConnectionSettings(text, "kalvet.cnf");
            EXPECT_EQ(std::string(key) == "ssl" ? s.tls.enabled : s.tls.verifyServerCert, *c.on);
        }
    }
    // A bare switch is on, as in MySQL's option files.
    EXPECT_TRUE(parseConnectionSettings("[client]\nssl\n", "kalvet.cnf").tls.enabled);
    // The last value wins, so that [kalvet] can switch off what [client] switched on.
    EXPECT_FALSE(parseConnectionSettings("[client]\nssl=on\n[kalvet]\nssl=off\n", "kalvet.cnf").tls.enabled);
}

TEST(ConnectionSettings, ConnectRefusesAnotherCharacterSetAndPlainConnectionsWhenTlsIsRequired)
{
    // A server that offers no TLS (the test server itself speaks it).
    const char* plainCnf = std::getenv("KALVET_TEST_PLAIN_CNF");
    ASSERT_NE(plainCnf, nullptr) << "KALVET_TEST_PLAIN_CNF names no server without TLS (scripts/test.sh starts one)";
    ConnectionSettings settings = loadConnectionSettings(utf8FromPath(test::localPath(plainCnf)));
    {
        Connection plain(settings);
        EXPECT_NO_THROW(plain.connect());
        // The session reads and writes full UTF-8, whatever the server's own default.
        Connection c(settings);
        c.connect();
        EXPECT_STREQ(mysql_character_set_name(c.handle()), "utf8mb4");
    }
    for (const char* characterSet : {"latin1", "utf8", "cp1251"}) {
        settings.characterSet = characterSet;
        Connection c(settings);
        try {
            c.connect();
            ADD_FAILURE() << "connected with " << characterSet;
        } catch (const DbError& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Configuration);
            EXPECT_NE(std::string(e.what()).find("must be utf8mb4"), std::string::npos) << e.what();
        }
        EXPECT_FALSE(c.connected());
    }
    settings.characterSet = "utf8mb4";
    settings.tls.enabled = true;
    for (const bool tcp : {false, true}) {
        ConnectionSettings s = settings;
        if (tcp) {
            s.host = "127.0.0.1";
            s.socket.clear();
        }
        Connection c(s);
        try {
            c.connect();
            ADD_FAILURE() << "fell back to an unencrypted connection" << (tcp ? " over TCP" : " over the socket");
        } catch (const DbError& e) {
            EXPECT_EQ(e.category(), ErrorCategory::Connection) << e.what();
        }
        EXPECT_FALSE(c.connected());
    }
}

#ifndef _WIN32
TEST(ConnectionSettings, PipeOrDeviceInsteadOfFileIsRefusedWithoutWaiting)
{
    test::TempDir dir;
    // A pipe without a writer would keep the start waiting; /dev/zero never ends.
    const std::string fifo = dir.file("kalvet.cnf");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string zero = dir.file("zero.cnf");
    ASSERT_EQ(::symlink("/dev/zero", zero.c_str()), 0);
    const struct {
        std::string path;
        const char* reason;
    } cases[] = {{fifo, "it is a named pipe (FIFO), not a regular file"}, {zero, "it is a device, not a regular file"}};
    for (const auto& c : cases) {
        for (const bool program : {false, true}) {
            try {
                program ? static_cast<void>(loadProgramSettings(c.path))
                        : static_cast<void>(loadConnectionSettings(c.path));
                ADD_FAILURE() << c.path << " was taken for settings";
            } catch (const DbError& e) {
                EXPECT_EQ(e.category(), ErrorCategory::Configuration);
                EXPECT_NE(std::string(e.what()).find("\"" + c.path + "\": " + c.reason), std::string::npos) << e.what();
            }
        }
    }
}

TEST(ConnectionSettings, LinkToAFileIsRead)
{
    test::TempDir dir;
    std::ofstream(dir.file("real.cnf")) << "[client]\nhost=db.local\n";
    ASSERT_EQ(::symlink(dir.file("real.cnf").c_str(), dir.file("kalvet.cnf").c_str()), 0);
    EXPECT_EQ(loadConnectionSettings(dir.file("kalvet.cnf")).host, "db.local");
}
#endif

TEST(ConnectionSettings, ByteOrderMarkAtTheStartIsSkipped)
{
    test::TempDir dir;
    const std::string path = dir.file("kalvet.cnf");
    std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF[client]\r\nhost=db.local\r\n[kalvet]\r\nmanual=m.docx\r\n";
    EXPECT_EQ(loadConnectionSettings(path).host, "db.local");
    EXPECT_EQ(loadProgramSettings(path).manualPath, "m.docx");
    // Anywhere else it is text like any other.
    try {
        parseConnectionSettings("\n\xEF\xBB\xBF[client]\nhost=db.local\n", "kalvet.cnf");
        FAIL() << "a byte order mark inside the file was skipped";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("line 2"), std::string::npos) << e.what();
    }
}

TEST(ConnectionSettings, FileLargerThanTheLimitIsRefused)
{
    test::TempDir dir;
    const std::string path = dir.file("kalvet.cnf");
    std::ofstream(path, std::ios::binary) << "[client]\nhost=db.local\n" << std::string(1 << 20, '#') << "\n";
    try {
        loadConnectionSettings(path);
        FAIL() << "a settings file over the limit was read";
    } catch (const DbError& e) {
        EXPECT_NE(std::string(e.what()).find("it is larger than 1 MB"), std::string::npos) << e.what();
    }
}

TEST(ConnectionErrors, MySqlsOwnNumbersAreTakenBesideMariaDbs)
{
    struct Case {
        unsigned code;
        const char* sqlState;
        bool lost;
        bool locked;
        const char* what;
    };
    const Case cases[] = {
        {2013, "HY000", true, false, "the connection lost during a statement"},
        {2006, "HY000", true, false, "the server gone"},
        {4031, "HY000", true, false, "MySQL 8.0.24 and later closed the idle connection"},
        {1047, "08S01", true, false, "a cluster node cut off from the majority"},
        {1047, "HY000", false, false, "another unknown command"},
        {4151, "HY000", false, true, "MariaDB: the account is locked"},
        {3118, "HY000", false, true, "MySQL: the account is locked"},
        {1045, "28000", false, false, "a wrong password"},
        {1406, "22001", false, false, "a value too long for its column"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(server_errors::connectionLost(c.code, c.sqlState), c.lost) << c.what;
        EXPECT_EQ(server_errors::accountLocked(c.code), c.locked) << c.what;
    }
}
