#include "test_database.h"

#include <errmsg.h>

#include "host_command.h"

#include "base/utf8_path.h"
#include "data/dataset/register_table.h"
#include "data/session/connection.h"
#include "demo_data.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <unistd.h>

namespace kalvet::test {

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

} // namespace

ConnectionSettings serverSettings()
{
    const char* path = std::getenv("KALVET_TEST_CNF");
    if (!path || !std::filesystem::exists(path)) {
        std::cerr << "KALVET_TEST_CNF does not name the settings of a test database server; "
                     "run the tests with scripts/test.sh, which starts one.\n";
        std::abort();
    }
    return loadConnectionSettings(path);
}

TestDatabase::TestDatabase(const std::string& name) : TestDatabase(name, serverSettings()) {}

TestDatabase::TestDatabase(const std::string& name, ConnectionSettings server) : m_settings(std::move(server))
{
    // One database per process: ctest runs test programs, and single test cases, side by side.
    m_settings.database = "orvik_t_" + name + "_" + std::to_string(getpid());
    ConnectionSettings admin = m_settings;
    admin.database.clear();
    Connection setup(admin);
    setup.execute("DROP DATABASE IF EXISTS `" + m_settings.database + "`");
    // The newer Unicode collation where the server has it (not MySQL 5.5).
    setup.execute("CREATE DATABASE `" + m_settings.database
                  + "` CHARACTER SET utf8mb4 /*!50604 COLLATE utf8mb4_unicode_520_ci */");
    setup.execute("USE `" + m_settings.database + "`");
    for (const std::string& statement : scriptStatements(readFile(std::string(KALVET_SOURCE_DIR) + "/sql/schema.sql")))
        setup.execute(statement);
}

std::vector<std::string> scriptStatements(const std::string& script)
{
    std::vector<std::string> statements;
    std::string statement, delimiter = ";";
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("--", 0) == 0)
            continue;
        // The mariadb client's own command: statements whose bodies hold ";" end with another mark.
        if (line.rfind("DELIMITER ", 0) == 0) {
            delimiter = line.substr(10);
            while (!delimiter.empty() && (delimiter.back() == ' ' || delimiter.back() == '\r'))
                delimiter.pop_back();
            continue;
        }
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r'))
            line.pop_back();
        if (line.ends_with(delimiter)) {
            statement += line.substr(0, line.size() - delimiter.size());
            statements.push_back(std::move(statement));
            statement.clear();
        } else {
            statement += line + "\n";
        }
    }
    return statements;
}

TestDatabase::~TestDatabase()
{
    try {
        exec("DROP DATABASE IF EXISTS `" + m_settings.database + "`");
    } catch (const std::exception&) {
        // The server may be gone already; the throwaway server is removed as a whole anyway.
    }
}

MYSQL* TestDatabase::connection()
{
    if (!m_handle) {
        m_handle.reset(mysql_init(nullptr));
        mysql_options(m_handle.get(), MYSQL_SET_CHARSET_NAME, "utf8mb4");
        const ConnectionSettings& s = m_settings;
        if (!mysql_real_connect(m_handle.get(), s.host.empty() ? nullptr : s.host.c_str(), s.user.c_str(),
                                s.password.c_str(), s.database.c_str(), s.port,
                                s.socket.empty() ? nullptr : s.socket.c_str(), 0))
            throw std::runtime_error(std::string("test connection: ") + mysql_error(m_handle.get()));
    }
    return m_handle.get();
}

bool TestDatabase::query(const std::string& sql)
{
    if (mysql_real_query(connection(), sql.data(), sql.size()) == 0)
        return true;
    // A server restarted, or a cluster node brought back, by the test: connect again once.
    const unsigned code = mysql_errno(m_handle.get());
    if (code != CR_SERVER_GONE_ERROR && code != CR_SERVER_LOST)
        return false;
    m_handle.reset();
    return mysql_real_query(connection(), sql.data(), sql.size()) == 0;
}

void TestDatabase::exec(const std::string& sql)
{
    if (!query(sql))
        throw std::runtime_error("test statement failed: " + std::string(mysql_error(connection())) + " in " + sql);
    if (MYSQL_RES* r = mysql_store_result(connection()))
        mysql_free_result(r);
}

std::vector<std::vector<std::optional<std::string>>> TestDatabase::rows(const std::string& sql)
{
    if (!query(sql))
        throw std::runtime_error("test query failed: " + std::string(mysql_error(connection())) + " in " + sql);
    MysqlResultHandle result(mysql_store_result(connection()));
    std::vector<std::vector<std::optional<std::string>>> out;
    if (!result)
        return out;
    const unsigned n = mysql_num_fields(result.get());
    while (MYSQL_ROW row = mysql_fetch_row(result.get())) {
        const unsigned long* lengths = mysql_fetch_lengths(result.get());
        std::vector<std::optional<std::string>> values;
        for (unsigned i = 0; i < n; ++i)
            values.push_back(row[i] ? std::optional<std::string>(std::string(row[i], lengths[i])) : std::nullopt);
        out.push_back(std::move(values));
    }
    return out;
}

std::optional<std::string> TestDatabase::value(const std::string& sql)
{
    const auto r = rows(sql);
    if (r.empty() || r.front().empty())
        return std::nullopt;
    return r.front().front();
}

long long TestDatabase::count(const std::string& where)
{
    return std::stoll(*value("select count(*) from spisok where " + where));
}

void TestDatabase::clear()
{
    exec("delete from spisok");
    exec("delete from kalvet_lasupdate");
}

void TestDatabase::recordChanges()
{
    stopRecordingChanges();
    exec("create table change_log (n int auto_increment primary key, op varchar(10), fio varchar(70))");
    for (const char* op : {"insert", "update", "delete"}) {
        const std::string row = std::string(op) == "delete" ? "OLD" : "NEW";
        exec(std::string("create trigger log_") + op + " after " + op
             + " on spisok for each row insert into change_log (op, fio) values ('" + op + "', " + row + ".FIO)");
    }
}

std::vector<std::string> TestDatabase::recordedChanges()
{
    std::vector<std::string> out;
    for (const auto& row : rows("select op, fio from change_log order by n"))
        out.push_back(*row[0] + " " + *row[1]);
    return out;
}

void TestDatabase::forgetRecordedChanges()
{
    exec("delete from change_log");
}

void TestDatabase::stopRecordingChanges()
{
    exec("drop table if exists change_log");
    for (const char* op : {"insert", "update", "delete"})
        exec(std::string("drop trigger if exists log_") + op);
}

long long TestDatabase::insertRow(const std::vector<std::pair<std::string, std::optional<std::string>>>& values)
{
    std::string columns, literals;
    for (const auto& [column, v] : values) {
        columns += (columns.empty() ? "`" : ", `") + column + "`";
        if (!v) {
            literals += literals.empty() ? "NULL" : ", NULL";
            continue;
        }
        std::string escaped(v->size() * 2 + 1, '\0');
        escaped.resize(mysql_real_escape_string(connection(), escaped.data(), v->data(), v->size()));
        literals += (literals.empty() ? "'" : ", '") + escaped + "'";
    }
    exec("insert into spisok (" + columns + ") values (" + literals + ")");
    return static_cast<long long>(mysql_insert_id(connection()));
}

void TestDatabase::insertDemoRows(std::size_t n, std::uint64_t seed)
{
    demo::DemoRowGenerator generator(seed);
    const std::string columns = demo::loadColumnList();
    std::string sql;
    for (std::size_t i = 0; i < n; ++i) {
        const demo::DemoRow row = generator.next();
        std::string tuple;
        for (const auto& v : row) {
            if (!v) {
                tuple += tuple.empty() ? "NULL" : ",NULL";
                continue;
            }
            std::string escaped(v->size() * 2 + 1, '\0');
            escaped.resize(mysql_real_escape_string(connection(), escaped.data(), v->data(), v->size()));
            tuple += (tuple.empty() ? "'" : ",'") + escaped + "'";
        }
        sql += (sql.empty() ? "(" : ",(") + tuple + ")";
        if (sql.size() > 1000000 || i + 1 == n) {
            exec("insert into spisok " + columns + " values " + sql);
            sql.clear();
        }
    }
}

ConnectionSettings TestDatabase::settingsThrough(unsigned short port) const
{
    ConnectionSettings s = m_settings;
    s.host = "127.0.0.1";
    s.socket.clear();
    s.port = port;
    return s;
}

void TestDatabase::writeSettingsFile(const std::string& dir, unsigned short throughPort) const
{
    std::ofstream out(dir + "/kalvet.cnf");
    out << "[client]\n";
    if (throughPort) {
        out << "host=127.0.0.1\nport=" << throughPort << "\n";
    } else {
        if (!m_settings.host.empty())
            out << "host=" << m_settings.host << "\n";
        if (!m_settings.socket.empty())
            out << "socket=" << m_settings.socket << "\n";
        if (m_settings.port)
            out << "port=" << m_settings.port << "\n";
    }
    out << "user=" << m_settings.user << "\npassword=" << m_settings.password
        << "\n[kalvet]\ndatabase=" << m_settings.database << "\n";
}

std::string fullRowInsert(const std::string& fio, const std::string& filial)
{
    std::string columns, values;
    for (const FieldDef& f : register_table::fields()) {
        if (f.name == register_table::kKeyField)
            continue;
        const std::string v = f.name == "FIO" ? fio
            : f.name == "FILIAL"              ? filial
            : f.kind == FieldKind::Int32      ? "7"
            : f.kind == FieldKind::Date       ? "2020-03-04"
                                              : "x";
        columns += (columns.empty() ? "`" : ", `") + f.name + "`";
        values += (values.empty() ? "'" : ", '") + v + "'";
    }
    return "insert into spisok (" + columns + ") values (" + values + ")";
}

TempDir::TempDir(bool makeCurrent) : m_path(utf8FromPath(freshTemporaryFolder("kalvet-test")))
{
    if (makeCurrent) {
        m_previous = std::filesystem::current_path().string();
        std::filesystem::current_path(m_path);
    }
}

TempDir::~TempDir()
{
    std::error_code ignored;
    if (!m_previous.empty())
        std::filesystem::current_path(m_previous, ignored);
    std::filesystem::remove_all(m_path, ignored);
}

} // namespace kalvet::test
