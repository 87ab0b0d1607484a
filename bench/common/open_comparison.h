#pragma once

#include "comparison.h"
#include "raw_client.h"

#include <benchmark/benchmark.h>

#include <cstddef>
#include <string_view>

namespace kalvet::bench {

/// The baseline of reading a result: mysql_real_query + mysql_store_result, every value walked,
/// and the result freed again.
void readStoredResult(RawConnection& raw, std::string_view sql);

/// How much the resident set grows while a stored result of the statement is held, and what that
/// result read.
struct StoredResultMemory {
    std::size_t bytes = 0;
    ResultWalk walk;
};

StoredResultMemory storedResultMemory(RawConnection& raw, std::string_view sql);

/// Resident memory per row: what the program holds, what the baseline's MYSQL_RES holds, and the
/// size of the values themselves.
struct MemoryPerRow {
    double ours = 0;
    double baseline = 0;
    double values = 0;
};

/// Sets what a benchmark of opening a result reports: rows, the paired wall-clock and CPU times,
/// and the memory per row (ours_B/row, raw_res_B/row, data_B/row), which it returns.
MemoryPerRow setOpenCounters(benchmark::State& state, const PairedTimes& times, std::size_t rows,
                             std::size_t oursBytes, const StoredResultMemory& baseline);

} // namespace kalvet::bench
