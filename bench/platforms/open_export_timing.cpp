// Opening the 100,000-row register in the grid query and exporting it to REPORT.xlsx, timed
// with a plain clock. Free of Google Benchmark, so that the same program builds for Linux and
// for Windows: scripts/windows/bench.sh runs both builds against one server in alternation and
// prints how the Windows build under Wine compares with the Linux build.
//
//   bench_open_export [--rounds=N]
// Reads KALVET_BENCH_CNF and KALVET_BENCH_DB_100K (see scripts/bench.sh). Prints the median and
// the range of each step, then one line "RESULT open_ms=… export_ms=… rows=…".

#include "bench_settings.h"

#include "data/register_session.h"
#include "export/register_export.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double millisecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

void printSteps(const char* step, const std::vector<double>& times)
{
    const auto [least, most] = std::minmax_element(times.begin(), times.end());
    std::printf("%-7s median %8.1f ms  (%.1f to %.1f, %zu rounds)\n", step, median(times), *least, *most, times.size());
}

/// A new folder holding a copy of the sample template, where the export writes its report.
fs::path exportFolder()
{
    std::random_device random;
    const fs::path folder = fs::temp_directory_path() / ("kalvet-bench-export-" + std::to_string(random()));
    fs::create_directories(folder);
    fs::copy_file(fs::path(KALVET_SOURCE_DIR) / "samples" / "SPISO.xlsx", folder / "SPISO.xlsx");
    return folder;
}

int rounds(int argc, char** argv)
{
    constexpr std::string_view kOption = "--rounds=";
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (argument.substr(0, kOption.size()) == kOption)
            return std::max(1, std::atoi(argv[i] + kOption.size()));
    }
    return 5;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        const auto settings = kalvet::bench::benchDatabase(kalvet::bench::kDatabase100kVariable);
        if (!settings) {
            std::fprintf(stderr, "bench_open_export: set KALVET_BENCH_CNF and %s (scripts/bench.sh does)\n",
                         kalvet::bench::kDatabase100kVariable);
            return 2;
        }
        const fs::path folder = exportFolder();
        kalvet::RegisterSession session(*settings);
        kalvet::Query& grid = session.SQLQuery1;

        // Once before measuring: the connection, the server's caches, the client's buffers.
        grid.open();
        kalvet::exportRegister(grid, folder.string());

        std::vector<double> openTimes;
        std::vector<double> exportTimes;
        for (int round = rounds(argc, argv); round > 0; --round) {
            grid.close();
            const Clock::time_point opened = Clock::now();
            grid.open();
            openTimes.push_back(millisecondsSince(opened));
            const Clock::time_point exported = Clock::now();
            kalvet::exportRegister(grid, folder.string());
            exportTimes.push_back(millisecondsSince(exported));
        }
        const std::size_t rows = grid.recordCount();
        fs::remove_all(folder);

        std::printf("%zu rows\n", rows);
        printSteps("open", openTimes);
        printSteps("export", exportTimes);
        std::printf("RESULT open_ms=%.1f export_ms=%.1f rows=%zu\n", median(openTimes), median(exportTimes), rows);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "bench_open_export: %s\n", error.what());
        return 1;
    }
}
