#pragma once

#include "data/connection_settings.h"
#include "data/mysql_handles.h"
#include "data/session_variables.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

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

    bool connected() const { return m_handle != nullptr; }
    /// How many times the connection was made: a transaction begun at another count was ended by
    /// the server when the connection it belonged to was lost.
    std::uint64_t connectCount() const { return m_connects; }
    /// Connects unless connected; throws DbError (Connection) naming every server tried and what
    /// each answered.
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

    /// Errors after which the connection is of no further use: the server is gone, the
    /// connection timed out, or a cluster node was cut off from the majority.
    static bool isConnectionLoss(unsigned code, std::string_view sqlState = {});

    /// User variables set right after every connect (and at once when connected): what the
    /// session tells the server of itself.
    void setSessionVariables(SessionVariables variables);

private:
    /// One attempt on one server: the handle when it connected and is ready for work; otherwise
    /// the reason in failure.
    MysqlHandle connectTo(const ServerAddress& server, std::string& failure);

    ConnectionSettings m_settings;
    std::function<ConnectionSettings()> m_settingsSource;
    MysqlHandle m_handle;
    ServerAddress m_server;
    bool m_onCluster = false;
    std::uint64_t m_connects = 0;
    SessionVariables m_sessionVariables;
};

} // namespace kalvet
