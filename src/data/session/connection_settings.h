#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// How long a connect waits for a server by default, and in place of 0.
inline constexpr unsigned kDefaultConnectTimeoutSeconds = 10;

/// TLS options of the connection, as the MySQL option file names them.
struct TlsSettings {
    bool enabled = false; ///< "ssl": require an encrypted connection
    std::string ca, caPath, cert, key, cipher;
    bool verifyServerCert = false; ///< "ssl-verify-server-cert"
};

/// Where and as whom the program connects. The password is never logged, shown or put into an
/// error text.
struct ConnectionSettings {
    /// Empty: the local server. Otherwise one server or a list "host1:port1,host2:port2,…" (the
    /// nodes of a cluster), tried in order at every connect; a host without a port uses port.
    std::string host;
    unsigned port = 0;  ///< 0: the client library's default port
    std::string socket; ///< Unix socket for a local server
    std::string database = "orvik";
    std::string user = "orvik_user";
    std::string password;
    /// The settings name neither an account nor a password, or give "password" without a value
    /// (as MySQL's own clients read it): the operator is asked for both at the first connect.
    /// user then holds the account the file names, if any, as a suggestion.
    bool askCredentials = false;
    std::string characterSet = "utf8mb4"; ///< full UTF-8, 4-byte characters included
    /// How long a server may take to accept the connection and greet; never unbounded (0 in the
    /// settings file means this default).
    unsigned connectTimeoutSeconds = kDefaultConnectTimeoutSeconds;
    /// How long the server may stay silent while the program waits for an answer, or for a
    /// write to go through; beyond that the connection counts as lost. They never cut off a
    /// legitimate statement: the longest wait of a 1,000,000-row register is well under them.
    unsigned readTimeoutSeconds = 120;
    unsigned writeTimeoutSeconds = 60;
    TlsSettings tls;
};

/// One server of the host list.
struct ServerAddress {
    std::string host;
    unsigned port = 0;
};

/// The servers a host setting names, in order: "h1:p1,h2:p2,…", "[v6-address]:port", a bare host
/// using defaultPort. An empty setting gives one empty host (the local server). Nothing when the
/// list is malformed (an empty entry, a port that is not a number from 1 to 65535, a host with
/// several colons that is not an IPv6 address).
std::optional<std::vector<ServerAddress>> parseServerList(std::string_view host, unsigned defaultPort);

/// True for the one character set the connection may use: utf8mb4, in any case.
bool isFullUtf8(std::string_view characterSet);

/// Settings of the program beyond the connection, from the [kalvet] group.
struct ProgramSettings {
    std::string manualPath; ///< "manual": the user manual; empty for the one beside the program
};

/// Reads settings in MySQL option-file syntax from the groups [client] and [kalvet] (the keys of
/// [kalvet] win). A missing file gives the defaults; an unreadable or malformed one throws a
/// DbError of category Configuration that names the file and the line. Malformed includes a
/// character set other than utf8mb4, a switch (ssl, ssl-verify-server-cert) that is not one of
/// 1/0, on/off, true/false, yes/no in any case, a port outside 0 to 65535, and a zero byte (NUL)
/// anywhere in a line, which would cut the value short.
ConnectionSettings loadConnectionSettings(const std::string& path);

/// The same from text already read; origin names the file in error messages.
ConnectionSettings parseConnectionSettings(std::string_view text, std::string_view origin);

/// The program's own settings from the same file; a missing file gives the defaults.
ProgramSettings loadProgramSettings(const std::string& path);

} // namespace kalvet
