#include "bench_settings.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kalvet::bench {

namespace {

std::optional<ConnectionSettings> databaseOf(const char* variable, const char* settingsVariable)
{
    const char* database = std::getenv(variable);
    if (!database || !*database)
        return std::nullopt;
    const char* file = std::getenv(settingsVariable);
    if (!file || !*file)
        throw std::runtime_error(std::string(variable) + " is set but " + settingsVariable + " names no settings file");
    // The settings reader treats a missing file as "use the defaults": refuse that here.
    if (!std::filesystem::is_regular_file(file))
        throw std::runtime_error(std::string(settingsVariable) + ": no such file: " + file);
    ConnectionSettings settings = loadConnectionSettings(file);
    settings.database = database;
    return settings;
}

} // namespace

std::optional<ConnectionSettings> benchDatabase(const char* variable)
{
    return databaseOf(variable, "KALVET_BENCH_CNF");
}

std::optional<ConnectionSettings> clusterDatabase()
{
    const char* file = std::getenv("KALVET_BENCH_CLUSTER_CNF");
    if (!file || !*file)
        return std::nullopt;
    return databaseOf(kDatabase100kVariable, "KALVET_BENCH_CLUSTER_CNF");
}

} // namespace kalvet::bench
