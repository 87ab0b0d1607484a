#include "data/connection.h"

#include "data/error.h"

#include <errmsg.h>
#include <mysqld_error.h>

namespace kalvet {

namespace {

const char* optionalText(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

} // namespace

Connection::Connection(ConnectionSettings settings) : m_settings(std::move(settings)) {}

bool Connection::isConnectionLoss(unsigned code)
{
    return code == CR_SERVER_GONE_ERROR || code == CR_SERVER_LOST || code == CR_CONNECTION_ERROR
        || code == CR_CONN_HOST_ERROR || code == ER_CONNECTION_KILLED || code == ER_SERVER_SHUTDOWN
        || code == CR_COMMANDS_OUT_OF_SYNC;
}

void Connection::connect()
{
    if (m_handle)
        return;
    if (m_settingsSource)
        m_settings = m_settingsSource();
    MysqlHandle handle(mysql_init(nullptr));
    if (!handle)
        throw DbError(ErrorCategory::Connection, "The database client library could not start (out of memory).");

    const ConnectionSettings& s = m_settings;
    if (!isFullUtf8(s.characterSet))
        throw DbError(ErrorCategory::Configuration,
                      "The connection's character set must be utf8mb4 (full UTF-8), not \"" + s.characterSet
                          + "\": with another one the Cyrillic texts of every saved row would turn into \"?\".");
    mysql_options(handle.get(), MYSQL_SET_CHARSET_NAME, s.characterSet.c_str());
    const unsigned timeout = s.connectTimeoutSeconds;
    mysql_options(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &timeout);
    const unsigned localInfile = 0;
    mysql_options(handle.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);
    // The session's transaction spans every read until a save: each statement must still see
    // what other operators have committed meanwhile, not a snapshot of the first read.
    mysql_options(handle.get(), MYSQL_INIT_COMMAND, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    if (s.tls.enabled) {
        mysql_ssl_set(handle.get(), optionalText(s.tls.key), optionalText(s.tls.cert), optionalText(s.tls.ca),
                      optionalText(s.tls.caPath), optionalText(s.tls.cipher));
        const my_bool enforce = 1;
        mysql_options(handle.get(), MYSQL_OPT_SSL_ENFORCE, &enforce);
    }
    const my_bool verify = s.tls.verifyServerCert ? 1 : 0;
    mysql_options(handle.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);

    if (!mysql_real_connect(handle.get(), optionalText(s.host), s.user.c_str(), s.password.c_str(),
                            optionalText(s.database), s.port, optionalText(s.socket), 0)) {
        // The client library's messages name host and account, never the password.
        throw DbError(ErrorCategory::Connection, mysql_error(handle.get()), mysql_errno(handle.get()),
                      mysql_sqlstate(handle.get()));
    }
    // Required encryption that the server did not offer is a failure, never a plain connection.
    if (s.tls.enabled && !mysql_get_ssl_cipher(handle.get()))
        throw DbError(ErrorCategory::Connection,
                      "The settings require an encrypted connection (ssl), but the server "
                      "did not set one up; the program does not connect unencrypted.");
    // A client library that quietly fell back to another character set would garble texts.
    if (!isFullUtf8(mysql_character_set_name(handle.get())))
        throw DbError(ErrorCategory::Connection,
                      std::string("The server did not accept the character set utf8mb4 (it uses \"")
                          + mysql_character_set_name(handle.get()) + "\").");
    m_handle = std::move(handle);
}

MYSQL* Connection::handle()
{
    connect();
    return m_handle.get();
}

void Connection::execute(std::string_view sql)
{
    MYSQL* h = handle();
    if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0)
        raiseLastError();
    // A statement that unexpectedly returned rows: drain them so that the connection stays usable.
    if (MYSQL_RES* result = mysql_store_result(h))
        mysql_free_result(result);
}

void Connection::raiseLastError(std::string_view context)
{
    MYSQL* h = m_handle.get();
    if (!h)
        throw DbError(ErrorCategory::Connection, std::string(context) + "Not connected to the database server.");
    raise(mysql_errno(h), mysql_sqlstate(h), mysql_error(h), context);
}

void Connection::raiseStatementError(MYSQL_STMT* stmt, std::string_view context)
{
    raise(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt), context);
}

void Connection::raise(unsigned code, const std::string& sqlState, const std::string& message, std::string_view context)
{
    DbError error(isConnectionLoss(code) ? ErrorCategory::Connection : ErrorCategory::Statement,
                  std::string(context) + message, code, sqlState);
    if (isConnectionLoss(code)) {
        m_handle.reset();
        if (m_lossHandler)
            m_lossHandler();
    }
    throw error;
}

} // namespace kalvet
