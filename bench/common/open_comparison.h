#pragma once

#include "comparison.h"
#include "memory_probe.h"
#include "raw_client.h"

#include "data/dataset/query.h"
#include "data/session/connection_settings.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

namespace kalvet::bench {

/// The baseline of reading a result: mysql_real_query + mysql_store_result, every value walked,
/// and the result freed again.
void readStoredResult(RawConnection& raw, std::string_view sql);

/// The summed length of every value the query holds: proof that it read what the baseline read.
std::size_t heldValueBytes(const Query& query);

/// The memory probe of the baseline: the resident growth while a stored result of the statement
/// is held, on the first statement of a new connection.
OpenMemory storedResultOpenMemory(const ConnectionSettings& settings, std::string_view sql);

/// Resident memory per row: what the program holds, what the baseline's MYSQL_RES holds, and the
/// size of the values themselves.
struct MemoryPerRow {
    double ours = 0;
    double baseline = 0;
    double values = 0;
};

/// Sets what a benchmark of opening a result reports: rows, the paired wall-clock and CPU times,
/// and the memory per row of one open in a fresh process (ours_B/row, raw_res_B/row, data_B/row),
/// which it returns. Throws std::runtime_error when the two read different results or nothing.
MemoryPerRow setOpenCounters(benchmark::State& state, const PairedTimes& times, const OpenMemory& ours,
                             const OpenMemory& baseline);

/// What the memory lines of the summary say they measure.
inline constexpr const char* kOpenMemoryMeasure = "one open in a fresh process";

} // namespace kalvet::bench
