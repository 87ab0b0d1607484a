#include "data/session/connection.h"

#include "data/session/error.h"
#include "data/session/server_errors.h"

#include <errmsg.h>

#include <exception>
#include <memory>

namespace kalvet {

namespace {

const char* optionalText(const std::string& s)
{
    return s.empty() ? nullptr : s.c_str();
}

const char* const kLostMessage = "Связь с сервером базы данных прервалась (сервер остановлен, недоступен по сети, "
                                 "не ответил вовремя или отключён от кластера).";
const char* const kConnectFailedMessage = "Не удалось подключиться к серверу базы данных.";
const char* const kTlsFailedMessage
    = "Не удалось подключиться к серверу базы данных: не удалось удостовериться, что это тот самый сервер, "
      "или зашифровать соединение с ним (TLS). Соединение без этой защиты не устанавливается.";
const char* const kAccountRefusedMessage = "Сервер не принял имя учётной записи или пароль.";
// A server refuses an account that requires TLS, asked over a plain connection, in the same words
// as a wrong password: when the settings ask for no TLS, the operator reads what to set.
const char* const kPlainLoginHint
    = "Если имя и пароль верны, возможно, эта учётная запись допускается только по защищённому соединению "
      "(TLS), а в настройках программы оно не включено: на вход без него сервер отвечает так же. Тогда в "
      "файле настроек kalvet.cnf нужно указать сертификат центра сертификации учреждения (ssl-ca=путь к файлу "
      "сертификата) и проверку сервера (ssl-verify-server-cert=1); их сообщит администратор базы данных.";
const char* const kAccountLockedMessage
    = "Учётная запись заблокирована администратором базы данных: вход под ней невозможен.";

// The strict mode the program's statements are written for, whatever the server's own: a value
// longer than its column is refused, never cut to fit (MySQL 5.5 and servers so configured cut
// it with only a warning, and a save would be reported written with the value cut); and no
// NO_ZERO_DATE or NO_ZERO_IN_DATE (MySQL 5.7 and 8.0's defaults), under which a save that writes
// back a row holding a zero date, as older registers may, would be refused.
const char* const kSqlMode = "SET SESSION sql_mode = 'STRICT_ALL_TABLES,NO_ENGINE_SUBSTITUTION'";

std::string serverName(const ServerAddress& server)
{
    if (server.host.empty())
        return "локальный сервер";
    return server.port ? server.host + ":" + std::to_string(server.port) : server.host;
}

// The value of the one row a SHOW statement answers; empty when it answers none.
std::string shownValue(MYSQL* handle, const char* sql, bool& ok)
{
    ok = mysql_query(handle, sql) == 0;
    if (!ok)
        return {};
    MysqlResultHandle result(mysql_store_result(handle));
    if (!result)
        return {};
    MYSQL_ROW row = mysql_fetch_row(result.get());
    return row && mysql_num_fields(result.get()) >= 2 && row[1] ? std::string(row[1]) : std::string();
}

// One attempt on one server, owning everything it touches (it may be left to end on its own): the
// handle when it connected and is ready for work; otherwise the reason in failure.
MysqlHandle attemptConnect(const ConnectionSettings& s, const ServerAddress& server, const SessionVariables& variables,
                           Connection::ConnectFailure& failure, bool& onCluster)
{
    MysqlHandle handle(mysql_init(nullptr));
    if (!handle)
        throw DbError(ErrorCategory::Connection, "The database client library could not start (out of memory).");

    mysql_options(handle.get(), MYSQL_SET_CHARSET_NAME, s.characterSet.c_str());
    const unsigned connectTimeout = s.connectTimeoutSeconds, readTimeout = s.readTimeoutSeconds,
                   writeTimeout = s.writeTimeoutSeconds;
    mysql_options(handle.get(), MYSQL_OPT_CONNECT_TIMEOUT, &connectTimeout);
    // A stalled server ends in a lost connection after these, instead of holding the window.
    if (readTimeout > 0)
        mysql_options(handle.get(), MYSQL_OPT_READ_TIMEOUT, &readTimeout);
    if (writeTimeout > 0)
        mysql_options(handle.get(), MYSQL_OPT_WRITE_TIMEOUT, &writeTimeout);
    const unsigned localInfile = 0;
    mysql_options(handle.get(), MYSQL_OPT_LOCAL_INFILE, &localInfile);
    // The session's transaction spans every read until a save: each statement must still see
    // what other operators have committed meanwhile, not a snapshot of the first read.
    mysql_options(handle.get(), MYSQL_INIT_COMMAND, "SET SESSION TRANSACTION ISOLATION LEVEL READ COMMITTED");
    const std::string lockWait
        = "SET SESSION innodb_lock_wait_timeout = " + std::to_string(Connection::kLockWaitSeconds);
    mysql_options(handle.get(), MYSQL_INIT_COMMAND, lockWait.c_str());
    mysql_options(handle.get(), MYSQL_INIT_COMMAND, kSqlMode);
    if (s.tls.enabled) {
        mysql_ssl_set(handle.get(), optionalText(s.tls.key), optionalText(s.tls.cert), optionalText(s.tls.ca),
                      optionalText(s.tls.caPath), optionalText(s.tls.cipher));
        const my_bool enforce = 1;
        mysql_options(handle.get(), MYSQL_OPT_SSL_ENFORCE, &enforce);
    }
    const my_bool verify = s.tls.verifyServerCert ? 1 : 0;
    mysql_options(handle.get(), MYSQL_OPT_SSL_VERIFY_SERVER_CERT, &verify);

    // Found rows, not changed rows: an update that writes a row's own values counts it, so that a
    // write that reached no row can be told from one that changed nothing.
    if (!mysql_real_connect(handle.get(), optionalText(server.host), s.user.c_str(), s.password.c_str(),
                            optionalText(s.database), server.port, optionalText(s.socket), CLIENT_FOUND_ROWS)) {
        // The client library's messages name host and account, never the password.
        failure = {mysql_error(handle.get()), mysql_errno(handle.get())};
        // Whether the server's greeting offered TLS (the handle keeps what it said after a
        // refused login): a server that offers none has no account that requires it.
        unsigned long capabilities = 0;
        failure.plainServer
            = mariadb_get_infov(handle.get(), MARIADB_CONNECTION_SERVER_CAPABILITIES, &capabilities) == 0
            && capabilities != 0 && !(capabilities & CLIENT_SSL);
        return nullptr;
    }
    // Required encryption that the server did not offer is a failure, never a plain connection.
    if (s.tls.enabled && !mysql_get_ssl_cipher(handle.get())) {
        failure = {"the settings require an encrypted connection (ssl), but the server did not set one up",
                   CR_SSL_CONNECTION_ERROR};
        return nullptr;
    }
    // A client library that quietly fell back to another character set would garble texts.
    if (!isFullUtf8(mysql_character_set_name(handle.get())))
        throw DbError(ErrorCategory::Connection,
                      std::string("The server did not accept the character set utf8mb4 (it uses \"")
                          + mysql_character_set_name(handle.get()) + "\").");

    // A Galera node: usable only while it belongs to the cluster's majority; its reads wait for
    // every commit the cluster acknowledged before them.
    bool ok = false;
    onCluster = shownValue(handle.get(), "SHOW VARIABLES LIKE 'wsrep\\_on'", ok) == "ON";
    if (ok && onCluster) {
        if (shownValue(handle.get(), "SHOW STATUS LIKE 'wsrep\\_ready'", ok) != "ON") {
            failure = {ok ? "узел кластера не готов к работе (wsrep_ready=OFF: он отрезан от большинства узлов)"
                          : mysql_error(handle.get()),
                       ok ? 0 : mysql_errno(handle.get())};
            return nullptr;
        }
        ok = mysql_query(handle.get(), "SET SESSION wsrep_sync_wait = 1") == 0;
    }
    if (ok && !variables.empty()) {
        const std::string set = sessionVariablesStatement(handle.get(), variables);
        ok = mysql_real_query(handle.get(), set.data(), static_cast<unsigned long>(set.size())) == 0;
    }
    if (!ok) {
        failure = {mysql_error(handle.get()), mysql_errno(handle.get())};
        return nullptr;
    }
    return handle;
}

} // namespace

Connection::Connection(ConnectionSettings settings) : m_settings(std::move(settings)) {}

MysqlHandle Connection::connectTo(const ServerAddress& server, ConnectFailure& failure)
{
    // The attempt owns copies of all it needs: a cancelled wait leaves it to end on its own.
    struct Attempt {
        ConnectionSettings settings;
        ServerAddress server;
        SessionVariables variables;
        MysqlHandle handle;
        ConnectFailure failure;
        bool onCluster = false;
        std::exception_ptr error;
    };
    auto attempt = std::make_shared<Attempt>(Attempt{m_settings, server, m_sessionVariables, nullptr, {}, false, {}});
    m_wait->runDetached(std::make_shared<std::function<void()>>([attempt] {
        try {
            attempt->handle = attemptConnect(attempt->settings, attempt->server, attempt->variables, attempt->failure,
                                             attempt->onCluster);
        } catch (...) {
            attempt->error = std::current_exception();
        }
    }));
    if (attempt->error)
        std::rethrow_exception(attempt->error);
    failure = attempt->failure;
    m_onCluster = attempt->handle && attempt->onCluster;
    return std::move(attempt->handle);
}

void Connection::wait(MYSQL* handle, const std::function<void()>& call)
{
    try {
        m_wait->run(handle, call);
    } catch (const WaitCancelledError&) {
        // Cut: of no further use, and the server has rolled back what it had not committed.
        if (m_handle.get() == handle) {
            m_handle.reset();
            m_onCluster = false;
        }
        throw;
    }
}

std::function<bool()> Connection::answerCheck() const
{
    ConnectionSettings settings = m_settings;
    // A few seconds, not the connection's own timeouts: it answers at once, or it does not.
    settings.connectTimeoutSeconds = settings.readTimeoutSeconds = settings.writeTimeoutSeconds = 4;
    const ServerAddress server = m_server;
    return [settings, server] {
        ConnectFailure failure;
        bool onCluster = false;
        try {
            MysqlHandle handle = attemptConnect(settings, server, {}, failure, onCluster);
            return handle && mysql_query(handle.get(), "SELECT 1") == 0;
        } catch (const std::exception&) {
            return false;
        }
    };
}

void Connection::setSessionVariables(SessionVariables variables)
{
    m_sessionVariables = std::move(variables);
    if (m_handle && !m_sessionVariables.empty())
        execute(sessionVariablesStatement(m_handle.get(), m_sessionVariables));
}

std::optional<DbError> Connection::connectToFirst(const std::vector<ServerAddress>& servers, bool& refused)
{
    std::string reasons;
    bool tls = false, locked = false, refusedWhereTlsMayBeRequired = false;
    refused = false;
    for (const ServerAddress& server : servers) {
        ConnectFailure failure;
        if (MysqlHandle handle = connectTo(server, failure)) {
            m_handle = std::move(handle);
            m_server = server;
            ++m_connects;
            return std::nullopt;
        }
        reasons += "\n" + serverName(server) + ": " + failure.text;
        tls = tls || failure.code == CR_SSL_CONNECTION_ERROR;
        const bool accountRefused = server_errors::accountRefused(failure.code);
        refused = refused || accountRefused;
        refusedWhereTlsMayBeRequired = refusedWhereTlsMayBeRequired || (accountRefused && !failure.plainServer);
        locked = locked || server_errors::accountLocked(failure.code);
    }
    // The operator's words first, the library's after them for the administrator.
    std::string summary = tls ? kTlsFailedMessage
        : locked              ? kAccountLockedMessage
        : refused             ? kAccountRefusedMessage
                              : kConnectFailedMessage;
    // ssl-verify-server-cert alone also makes the client library ask for TLS.
    const bool tlsAsked = m_settings.tls.enabled || m_settings.tls.verifyServerCert;
    if (!tls && !locked && refusedWhereTlsMayBeRequired && !tlsAsked)
        summary += std::string("\n") + kPlainLoginHint;
    return DbError(ErrorCategory::Connection, summary + "\n" + reasons);
}

void Connection::setCredentials(Credentials credentials)
{
    m_credentials = std::move(credentials);
    m_refusal.clear();
}

bool Connection::needsCredentials() const
{
    return m_settings.askCredentials && (!m_credentials || !m_refusal.empty());
}

std::vector<ServerAddress> Connection::servers() const
{
    const std::optional<std::vector<ServerAddress>> servers = parseServerList(m_settings.host, m_settings.port);
    if (!servers)
        throw DbError(ErrorCategory::Configuration, "The server list \"" + m_settings.host + "\" is malformed.");
    return *servers;
}

CredentialsRequest Connection::credentialsRequest() const
{
    CredentialsRequest request;
    request.user = m_credentials ? m_credentials->user : m_settings.user;
    for (const ServerAddress& server : servers())
        request.server += (request.server.empty() ? "" : ", ") + serverName(server);
    request.database = m_settings.database;
    request.refusal = m_refusal;
    request.firstConnect = !m_everConnected;
    return request;
}

void Connection::connect()
{
    if (m_handle)
        return;
    if (m_settingsSource)
        m_settings = m_settingsSource();
    const ConnectionSettings& s = m_settings;
    if (!isFullUtf8(s.characterSet))
        throw DbError(ErrorCategory::Configuration,
                      "The connection's character set must be utf8mb4 (full UTF-8), not \"" + s.characterSet
                          + "\": with another one the Cyrillic texts of every saved row would turn into \"?\".");
    const std::vector<ServerAddress> list = servers();

    // Settings without a password: the operator's own account, as given in the window.
    if (s.askCredentials) {
        if (!m_credentials)
            throw CredentialsNeededError(credentialsRequest());
        m_settings.user = m_credentials->user;
        m_settings.password = m_credentials->password;
    }
    bool refused = false;
    if (std::optional<DbError> failed = connectToFirst(list, refused)) {
        if (!s.askCredentials || !refused)
            throw *failed;
        // The account given no longer logs in: the operator is asked again, by the window.
        m_refusal = failed->what();
        throw CredentialsNeededError(credentialsRequest());
    }
    m_refusal.clear();
    m_everConnected = true;
}

MYSQL* Connection::handle()
{
    connect();
    return m_handle.get();
}

unsigned long long Connection::execute(std::string_view sql)
{
    MYSQL* h = handle();
    bool failed = false;
    unsigned long long rows = 0;
    wait(h, [&] {
        if (mysql_real_query(h, sql.data(), static_cast<unsigned long>(sql.size())) != 0) {
            failed = true;
            return;
        }
        // A statement that unexpectedly returned rows: drain them so that the connection stays usable.
        if (MYSQL_RES* result = mysql_store_result(h)) {
            mysql_free_result(result);
            return;
        }
        rows = mysql_affected_rows(h);
    });
    if (failed)
        raiseLastError();
    return rows;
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
    // An error that arrives amid a result's rows (a deadlock found while a locking read waits)
    // is kept by the connection, not by the statement.
    if (mysql_stmt_errno(stmt) == 0 && m_handle && mysql_errno(m_handle.get()) != 0)
        raiseLastError(context);
    raise(mysql_stmt_errno(stmt), mysql_stmt_sqlstate(stmt), mysql_stmt_error(stmt), context);
}

void Connection::raise(unsigned code, const std::string& sqlState, const std::string& message, std::string_view context)
{
    if (!server_errors::connectionLost(code, sqlState))
        throw DbError(ErrorCategory::Statement, std::string(context) + message, code, sqlState);
    // Explained in the operator's words, with the library's own text for the administrator.
    DbError error(ErrorCategory::Connection,
                  std::string(context) + kLostMessage + "\n\n" + serverName(m_server) + ": " + message, code, sqlState);
    m_handle.reset();
    m_onCluster = false;
    throw error;
}

} // namespace kalvet
