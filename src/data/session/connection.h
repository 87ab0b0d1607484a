#pragma once

#include "data/session/connection_settings.h"
#include "data/session/credentials.h"
#include "data/session/error.h"
#include "data/session/mysql_handles.h"
#include "data/session/server_wait.h"
#include "data/session/session_variables.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// The one connection to the MySQL server. It is made on first use and made again after it was
/// lost; the character set is set as soon as it is made. With a list of servers (the nodes of a
/// cluster) it connects to the first that answers and is ready for work, in the list's order,
/// every time.
class Connection {
public:
    /// How long a statement may wait for another session's row lock: well under the read timeout,
    /// so that a lock held too long ends as a refused statement, not as a lost connection.
    static constexpr unsigned kLockWaitSeconds = 30;

    explicit Connection(ConnectionSettings settings = {});
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionSettings& settings() const { return m_settings; }
    /// Where the settings are read from at every connect, so that a corrected settings file is
    /// used by the next attempt; its errors are the connect's errors.
    void setSettingsSource(std::function<ConnectionSettings()> source) { m_settingsSource = std::move(source); }

    /// The account and password the operator gave, when the settings name none (see
    /// ConnectionSettings::askCredentials): every connect from now on logs in with them. They stay
    /// in memory only.
    void setCredentials(Credentials credentials);
    /// True when the settings ask the operator for the account and password and none was given, or
    /// the server refused the one given: a connect would only be refused. The window asks, never a
    /// statement.
    bool needsCredentials() const;
    /// What to ask the operator: where the connection goes, the account last given, why it was
    /// refused.
    CredentialsRequest credentialsRequest() const;

    bool connected() const { return m_handle != nullptr; }

    /// Why one server was not connected to: the library's or the server's words and code.
    struct ConnectFailure {
        std::string text;
        unsigned code = 0;
        bool plainServer = false; ///< the server's greeting offered no TLS
    };

    /// How the connection waits for the server (see ServerWait); nullptr: right where it is
    /// called. The wait must outlive the connection's use of it.
    void setServerWait(ServerWait* wait) { m_wait = wait ? wait : &m_waitInPlace; }
    /// Runs a call that waits for the server on the connection's handle (see ServerWait::run). A
    /// wait the operator cancelled has cut the connection: it is dropped, and WaitCancelledError
    /// thrown.
    void wait(MYSQL* handle, const std::function<void()>& call);
    /// Whether the server answers a new connection at once (a short connect and "SELECT 1"), as a
    /// call that owns everything it touches, to be run beside a wait that takes long: a server
    /// that answers is busy (rows another operator holds), one that does not has stalled.
    std::function<bool()> answerCheck() const;
    /// How many times the connection was made: a transaction begun at another count was ended by
    /// the server when the connection it belonged to was lost.
    std::uint64_t connectCount() const { return m_connects; }
    /// Connects unless connected, with the settings and the account known; asks nothing. Throws
    /// DbError (Connection) naming every server tried and what each answered, in the operator's
    /// words first when the server's identity or the encryption could not be established; throws
    /// CredentialsNeededError when the settings ask for an account and none is known, or the
    /// server refused the one given.
    void connect();
    /// The server of the list the connection is made to; empty when not connected.
    const ServerAddress& server() const { return m_server; }
    /// True when the server is a node of a Galera cluster: its reads then wait until they see
    /// every commit the cluster has acknowledged.
    bool onCluster() const { return m_onCluster; }

    /// The live handle; connects first when needed.
    MYSQL* handle();

    /// Runs a statement that returns no rows; returns the rows it matched (changed or not).
    unsigned long long execute(std::string_view sql);

    /// Throws the error of the last call on this connection, with context in front when given.
    /// A lost connection is dropped before throwing.
    [[noreturn]] void raiseLastError(std::string_view context = {});
    /// The same for an error reported by a prepared statement.
    [[noreturn]] void raiseStatementError(MYSQL_STMT* stmt, std::string_view context = {});

    /// Throws the given error; a lost connection is dropped first (see raiseLastError).
    [[noreturn]] void raise(unsigned code, const std::string& sqlState, const std::string& message,
                            std::string_view context = {});

    /// User variables set right after every connect (and at once when connected): what the
    /// session tells the server of itself.
    void setSessionVariables(SessionVariables variables);

private:
    /// One attempt on one server, through the wait: the handle when it connected and is ready for
    /// work; otherwise the reason in failure.
    MysqlHandle connectTo(const ServerAddress& server, ConnectFailure& failure);
    /// Tries the servers in order with the settings' account; connected, or the error to throw
    /// (accountRefused: a server refused the account or its password). A refusal over a plain
    /// connection by a server that offers TLS adds that the account may require TLS and what to set.
    std::optional<DbError> connectToFirst(const std::vector<ServerAddress>& servers, bool& accountRefused);
    /// The servers the settings name; throws when the list is malformed.
    std::vector<ServerAddress> servers() const;

    ConnectionSettings m_settings;
    std::function<ConnectionSettings()> m_settingsSource;
    WaitInPlace m_waitInPlace;
    ServerWait* m_wait = &m_waitInPlace;
    MysqlHandle m_handle;
    ServerAddress m_server;
    bool m_onCluster = false;
    std::uint64_t m_connects = 0;
    SessionVariables m_sessionVariables;
    std::optional<Credentials> m_credentials; ///< what the operator gave, in memory only
    std::string m_refusal;                    ///< why the server refused them; empty when it did not
    bool m_everConnected = false;
};

} // namespace kalvet
