#include "bench_settings.h"

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

namespace kalvet::bench {

std::optional<ConnectionSettings> benchDatabase(const char* variable)
{
    const char* database = std::getenv(variable);
    if (!database || !*database)
        return std::nullopt;
    const char* file = std::getenv("KALVET_BENCH_CNF");
    if (!file || !*file)
        throw std::runtime_error(std::string(variable) + " is set but KALVET_BENCH_CNF names no settings file");
    // The settings reader treats a missing file as "use the defaults": refuse that here.
    if (!std::filesystem::is_regular_file(file))
        throw std::runtime_error(std::string("KALVET_BENCH_CNF: no such file: ") + file);
    ConnectionSettings settings = loadConnectionSettings(file);
    settings.database = database;
    return settings;
}

} // namespace kalvet::bench
