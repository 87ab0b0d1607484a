#pragma once

#include <string>
#include <string_view>

namespace kalvet {

/// TLS options of the connection, as the MySQL option file names them.
struct TlsSettings {
    bool enabled = false; ///< "ssl": require an encrypted connection
    std::string ca, caPath, cert, key, cipher;
    bool verifyServerCert = false; ///< "ssl-verify-server-cert"
};

/// Where and as whom the program connects. The password is never logged, shown or put into an
/// error text.
struct ConnectionSettings {
    std::string host;   ///< empty: the local server
    unsigned port = 0;  ///< 0: the client library's default port
    std::string socket; ///< Unix socket for a local server
    std::string database = "orvik";
    std::string user = "orvik_user";
    std::string password;
    std::string characterSet = "utf8mb4"; ///< full UTF-8, 4-byte characters included
    unsigned connectTimeoutSeconds = 10;
    TlsSettings tls;
};

/// True for the one character set the connection may use: utf8mb4, in any case.
bool isFullUtf8(std::string_view characterSet);

/// Settings of the program beyond the connection, from the [kalvet] group.
struct ProgramSettings {
    std::string manualPath; ///< "manual": the user manual; empty for the one beside the program
};

/// Reads settings in MySQL option-file syntax from the groups [client] and [kalvet] (the keys of
/// [kalvet] win). A missing file gives the defaults; an unreadable or malformed one throws a
/// DbError of category Configuration that names the file and the line. Malformed includes a
/// character set other than utf8mb4 and a switch (ssl, ssl-verify-server-cert) that is not one of
/// 1/0, on/off, true/false, yes/no in any case.
ConnectionSettings loadConnectionSettings(const std::string& path);

/// The same from text already read; origin names the file in error messages.
ConnectionSettings parseConnectionSettings(std::string_view text, std::string_view origin);

/// The program's own settings from the same file; a missing file gives the defaults.
ProgramSettings loadProgramSettings(const std::string& path);

} // namespace kalvet
