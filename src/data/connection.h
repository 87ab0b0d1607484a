#pragma once

#include "data/connection_settings.h"
#include "data/mysql_handles.h"

#include <functional>
#include <string>
#include <string_view>

namespace kalvet {

/// The one connection to the MySQL server. It is made on first use and made again after it was
/// lost; the character set is set as soon as it is made.
class Connection {
public:
    explicit Connection(ConnectionSettings settings = {});
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    const ConnectionSettings& settings() const { return m_settings; }
    /// Where the settings are read from at every connect, so that a corrected settings file is
    /// used by the next attempt; its errors are the connect's errors.
    void setSettingsSource(std::function<ConnectionSettings()> source) { m_settingsSource = std::move(source); }

    bool connected() const { return m_handle != nullptr; }
    /// Connects unless connected; throws DbError (Connection) with the client library's message.
    void connect();

    /// The live handle; connects first when needed.
    MYSQL* handle();

    /// Runs a statement that returns no rows.
    void execute(std::string_view sql);

    /// Throws the error of the last call on this connection, with context in front when given.
    /// A lost connection is dropped (and the loss handler told) before throwing.
    [[noreturn]] void raiseLastError(std::string_view context = {});
    /// The same for an error reported by a prepared statement.
    [[noreturn]] void raiseStatementError(MYSQL_STMT* stmt, std::string_view context = {});

    /// Throws the given error; a lost connection is dropped first (see raiseLastError).
    [[noreturn]] void raise(unsigned code, const std::string& sqlState, const std::string& message,
                            std::string_view context = {});

    /// Codes the client library gives when the connection to the server is gone.
    static bool isConnectionLoss(unsigned code);

    /// Called after the connection was found lost and dropped (the server has then ended any
    /// transaction of it).
    void setLossHandler(std::function<void()> handler) { m_lossHandler = std::move(handler); }

private:
    ConnectionSettings m_settings;
    std::function<ConnectionSettings()> m_settingsSource;
    MysqlHandle m_handle;
    std::function<void()> m_lossHandler;
};

} // namespace kalvet
