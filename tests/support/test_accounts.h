#pragma once

#include "data/session/connection_settings.h"

#include <string>

namespace kalvet::test {

class TestDatabase;

/// The folder of the test server's files (kalvet.cnf, admin.cnf, kalvet-tls.cnf, tls/), as the
/// build machine names it.
std::string serverFolder();

/// Runs SQL as the test server's administrator (through its socket, on the build machine); fails
/// the test program when it fails.
void runAsAdministrator(const std::string& sql);

/// An operator's own account on the test server, made for one test database by
/// scripts/accounts.sh (as an administrator would) and removed again by the destructor.
class OperatorAccount {
public:
    enum class Kind { Operator, ViewOnly };

    /// `suffix` tells the accounts of one test program apart (letters and digits).
    OperatorAccount(const TestDatabase& db, const std::string& suffix, Kind kind, const std::string& options = {});
    ~OperatorAccount();
    OperatorAccount(const OperatorAccount&) = delete;
    OperatorAccount& operator=(const OperatorAccount&) = delete;

    const std::string& name() const { return m_name; }
    /// The settings file the script wrote for the operator, as this program opens it.
    std::string settingsFile() const;
    /// The settings in it, as this program reaches the server.
    ConnectionSettings settings() const;

private:
    std::string m_name;
    std::string m_database; ///< the register's database, where the script lists the accounts it made
    std::string m_folder;   ///< a scratch folder of the build machine for the settings file
};

} // namespace kalvet::test
