#pragma once

#include "data/session/connection_settings.h"
#include "data/session/mysql_handles.h"

#include <optional>
#include <string>
#include <vector>

namespace kalvet::test {

/// The connection settings of the throwaway server the test command started (the file named by
/// KALVET_TEST_CNF); fails the test run with a clear message when there is none.
ConnectionSettings serverSettings();

/// The statements of an SQL script as the mariadb client reads it: lines starting with "--" are
/// comments, "DELIMITER x" changes the mark that ends a statement (";" at first).
std::vector<std::string> scriptStatements(const std::string& script);

/// A fresh database of its own for one test process, with the register's schema, dropped again by
/// the destructor. Verification goes through its own connection, not the program's.
class TestDatabase {
public:
    explicit TestDatabase(const std::string& name);
    /// The same on another server (one host and port, or a socket).
    TestDatabase(const std::string& name, ConnectionSettings server);
    ~TestDatabase();

    /// Settings that connect the program to this database.
    const ConnectionSettings& settings() const { return m_settings; }
    const std::string& name() const { return m_settings.database; }

    void exec(const std::string& sql);
    /// The rows of a select, each value as text (nullopt for NULL).
    std::vector<std::vector<std::optional<std::string>>> rows(const std::string& sql);
    std::optional<std::string> value(const std::string& sql);
    long long count(const std::string& where = "1");

    /// Empties both tables.
    void clear();

    /// Records every row statement that reaches the register from now on, in the order it
    /// reaches the table, with the person's full name: "insert Новиков", "update Антонов-1",
    /// "delete Васильев" (triggers writing to a table change_log). Start it before sessions read
    /// the register: the triggers wait for their transactions.
    void recordChanges();
    /// What was recorded since recording started or was last forgotten.
    std::vector<std::string> recordedChanges();
    void forgetRecordedChanges();
    /// Removes the record and its triggers.
    void stopRecordingChanges();
    /// Inserts a register row with the given values for the named columns (others NULL);
    /// returns its key.
    long long insertRow(const std::vector<std::pair<std::string, std::optional<std::string>>>& values);
    /// Inserts n generated demo rows.
    void insertDemoRows(std::size_t n, std::uint64_t seed = 1);

    /// The settings of this database reaching the server over TCP through port of this machine (a
    /// proxy in front of it) instead of its socket.
    ConnectionSettings settingsThrough(unsigned short port) const;
    /// Writes a kalvet.cnf for this database into dir; with throughPort, one that reaches the
    /// server over TCP through that port of this machine (a proxy in front of it).
    void writeSettingsFile(const std::string& dir, unsigned short throughPort = 0) const;

private:
    MYSQL* connection();
    /// Runs a statement, connecting again once when the server dropped the connection.
    bool query(const std::string& sql);

    ConnectionSettings m_settings;
    MysqlHandle m_handle;
};

/// An insert statement for a register row with every required column filled ("x" texts, 7s and
/// 2020-03-04 dates) and the given full name and branch code.
std::string fullRowInsert(const std::string& fio, const std::string& filial = "СО-1");

/// A scratch folder removed with the object; optionally made the working directory meanwhile.
class TempDir {
public:
    explicit TempDir(bool makeCurrent = false);
    ~TempDir();
    const std::string& path() const { return m_path; }
    std::string file(const std::string& name) const { return m_path + "/" + name; }

private:
    std::string m_path;
    std::string m_previous;
};

} // namespace kalvet::test
