#pragma once

#include "data/register_session.h"
#include "data/session/connection_settings.h"

#include <benchmark/benchmark.h>

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kalvet::bench {

/// Each adds its benchmarks for the databases that are given (the 100k and 1M registers).
void registerOpenBenchmarks(const std::optional<ConnectionSettings>& register100k,
                            const std::optional<ConnectionSettings>& register1m);
void registerSearchBenchmarks(const std::optional<ConnectionSettings>& register100k);
void registerSaveBenchmarks(const std::optional<ConnectionSettings>& register100k);
/// The save with the history of changes against the same save without it (100k), and the opening
/// of a row's history of 1,000 entries among 1,000,000 (1M).
void registerHistoryBenchmarks(const std::optional<ConnectionSettings>& register100k,
                               const std::optional<ConnectionSettings>& register1m);
/// On a cluster node: the save against prepared updates there and against the save on the single
/// server, and the open with the cluster's fresh reads against the same open without.
void registerClusterBenchmarks(const std::optional<ConnectionSettings>& cluster100k,
                               const std::optional<ConnectionSettings>& register100k);

/// The 1,000 rows a save measurement changes: block 0 the first 1,000 by key, block 1 the next.
std::string savedRowsSelect(int block);
/// Opens the grid query on the given rows and edits one text field in each, as the operator would
/// in the grid. Returns the values written, by key.
std::vector<std::pair<std::string, std::string>> editRows(Query& grid, const std::string& select);

/// The save of 1,000 edited rows through the grid query: the edits untimed, the save timed.
class TimedSave {
public:
    explicit TimedSave(const ConnectionSettings& settings) : m_session(settings) {}

    /// Opens the first 1,000 rows and edits each.
    void edit();
    /// Saves them all; throws when anything is left pending.
    void save();

private:
    RegisterSession m_session;
};

/// Saving 1,000 changed rows through the grid query against 1,000 prepared updates in one
/// transaction on the same server; adds a summary line with the given label and target.
void compareSave(benchmark::State& state, const ConnectionSettings& settings, const std::string& label, double target);

} // namespace kalvet::bench
