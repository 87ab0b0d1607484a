#include "test_accounts.h"

#include "host_command.h"
#include "test_database.h"

#include "base/utf8_path.h"

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <stdexcept>
#include <unistd.h>

namespace kalvet::test {

namespace {

std::string accountsScript()
{
    return shellQuoted(std::string(KALVET_SOURCE_DIR) + "/scripts/accounts.sh");
}

std::string adminOption()
{
    return "--admin " + shellQuoted(serverFolder() + "/admin.cnf");
}

void runOrThrow(const std::string& line)
{
    const HostResult result = runOnHost(line, std::chrono::seconds(120));
    if (result.status != 0)
        throw std::runtime_error(line + " ended with " + std::to_string(result.status) + ":\n" + result.errors
                                 + result.output);
}

} // namespace

std::string serverFolder()
{
    const char* cnf = std::getenv("KALVET_TEST_CNF");
    if (!cnf) {
        std::cerr << "KALVET_TEST_CNF does not name the settings of a test database server; "
                     "run the tests with scripts/test.sh, which starts one.\n";
        std::abort();
    }
    return std::filesystem::path(cnf).parent_path().generic_string();
}

void runAsAdministrator(const std::string& sql)
{
    runOrThrow("printf '%s\\n' " + shellQuoted(sql)
               + " | mariadb --defaults-file=" + shellQuoted(serverFolder() + "/admin.cnf"));
}

OperatorAccount::OperatorAccount(const TestDatabase& db, const std::string& suffix, Kind kind,
                                 const std::string& options)
    : m_name("k" + std::to_string(getpid()) + suffix), m_database(db.name()),
      m_folder(hostPath(freshTemporaryFolder("kalvet-account")))
{
    // The operators' settings start from those of the test server (its host, port and socket).
    runOrThrow(accountsScript() + " " + adminOption() + " --database " + shellQuoted(m_database) + " create " + m_name
               + (kind == Kind::ViewOnly ? " --view-only" : "") + " " + options + " --settings "
               + shellQuoted(std::getenv("KALVET_TEST_CNF")) + " --out " + shellQuoted(m_folder + "/kalvet.cnf"));
}

OperatorAccount::~OperatorAccount()
{
    try {
        runOrThrow(accountsScript() + " " + adminOption() + " --database " + shellQuoted(m_database) + " remove "
                   + m_name);
    } catch (const std::exception& e) {
        std::cerr << e.what() << '\n';
    }
    std::error_code ignored;
    std::filesystem::remove_all(localPath(m_folder), ignored);
}

std::string OperatorAccount::settingsFile() const
{
    return utf8FromPath(localPath(m_folder + "/kalvet.cnf"));
}

ConnectionSettings OperatorAccount::settings() const
{
    return loadConnectionSettings(settingsFile());
}

} // namespace kalvet::test
