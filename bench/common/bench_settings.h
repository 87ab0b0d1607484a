#pragma once

#include "data/session/connection_settings.h"

#include <optional>

namespace kalvet::bench {

/// Environment variables that name the prepared benchmark databases.
inline constexpr const char* kDatabase100kVariable = "KALVET_BENCH_DB_100K";
inline constexpr const char* kDatabase1mVariable = "KALVET_BENCH_DB_1M";

/// The settings of the benchmark server (the file named by KALVET_BENCH_CNF) pointed at the
/// database named by the given environment variable; nullopt when that variable is not set.
/// Throws when the settings file is not named or does not exist.
std::optional<ConnectionSettings> benchDatabase(const char* variable);

/// The settings of one node of the benchmark cluster (the file named by KALVET_BENCH_CLUSTER_CNF)
/// pointed at the 100k register; nullopt when no cluster is named.
std::optional<ConnectionSettings> clusterDatabase();

} // namespace kalvet::bench
