// Exports register rows (43 columns of realistic values: texts, six integer and two date
// columns) into a workbook: our template filler against Debian's libxlsxwriter in
// constant_memory mode writing the same cells, of the same types, in the same run. Reports the
// time ratio and each export's peak resident memory growth.
//
//   bench_export                                   100,000 and 1,000,000 rows
//   bench_export --benchmark_filter=/100000/       100,000 rows only

#include "office/template_export.h"
#include "register_rows.h"
#include "resident_memory.h"

#include <benchmark/benchmark.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using kalvet::bench::kRegisterColumns;
using kalvet::bench::RegisterRows;

const std::vector<std::string> kHeader = {"ФИО",
                                          "Пол",
                                          "Дата рождения",
                                          "Месяц рождения",
                                          "Год рождения",
                                          "Место рождения",
                                          "Дата поступления",
                                          "Месяц поступления",
                                          "Год поступления",
                                          "Статус на момент поступления"};

const fs::path kTemplate = KALVET_SOURCE_DIR "/samples/SPISO.xlsx";

fs::path workFolder()
{
    static const fs::path folder = [] {
        std::string pattern = (fs::temp_directory_path() / "kalvet-bench-XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr)
            throw std::runtime_error("cannot create a temporary folder");
        return fs::path(pattern);
    }();
    return folder;
}

double mebibytes(std::size_t bytes)
{
    return static_cast<double>(bytes) / (1024.0 * 1024.0);
}

void fillTemplate(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const fs::path report = workFolder() / "REPORT.xlsx";
    double peak = 0;
    for (auto _ : state) {
        const kalvet::bench::PeakResidentGrowth memory;
        RegisterRows source(rows);
        kalvet::exportToTemplate(kTemplate.string(), report.string(), "Export", kHeader, source);
        peak = std::max(peak, mebibytes(memory.bytes()));
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_rss_growth_MiB"] = peak;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(report)) / (1024.0 * 1024.0);
}

void writeWithLibxlsxwriter(benchmark::State& state)
{
    const auto rows = static_cast<std::size_t>(state.range(0));
    const fs::path report = workFolder() / "libxlsxwriter.xlsx";
    const std::string tmpdir = workFolder().string();
    double peak = 0;
    std::vector<std::string> texts;
    for (auto _ : state) {
        const kalvet::bench::PeakResidentGrowth memory;
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = const_cast<char*>(tmpdir.c_str());
        lxw_workbook* workbook = workbook_new_opt(report.c_str(), &options);
        lxw_worksheet* sheet = workbook_add_worksheet(workbook, "Export");
        lxw_format* dateFormat = workbook_add_format(workbook);
        format_set_num_format(dateFormat, "dd\\.mm\\.yyyy");
        for (std::size_t c = 0; c < kHeader.size(); ++c)
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), kHeader[c].c_str(), nullptr);
        for (std::size_t r = 0; r < rows; ++r) {
            RegisterRows::makeRow(r, texts);
            for (std::size_t c = 0; c < kRegisterColumns; ++c) {
                if (texts[c].empty())
                    continue;
                const auto row = static_cast<lxw_row_t>(r + 1);
                const auto column = static_cast<lxw_col_t>(c);
                switch (RegisterRows::typeOf(c)) {
                case kalvet::CellType::Number:
                    worksheet_write_number(sheet, row, column, std::strtod(texts[c].c_str(), nullptr), nullptr);
                    break;
                case kalvet::CellType::Date:
                    worksheet_write_number(sheet, row, column, std::strtod(texts[c].c_str(), nullptr), dateFormat);
                    break;
                case kalvet::CellType::Text:
                    worksheet_write_string(sheet, row, column, texts[c].c_str(), nullptr);
                    break;
                }
            }
        }
        if (workbook_close(workbook) != LXW_NO_ERROR)
            state.SkipWithError("libxlsxwriter failed");
        peak = std::max(peak, mebibytes(memory.bytes()));
    }
    state.counters["rows"] = static_cast<double>(rows);
    state.counters["peak_rss_growth_MiB"] = peak;
    state.counters["file_MiB"] = static_cast<double>(fs::file_size(report)) / (1024.0 * 1024.0);
}

/// Prints, after the usual table, how our time compares with libxlsxwriter's for each size.
class RatioReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto rows = run.counters.find("rows");
            if (run.run_type == Run::RT_Iteration && rows != run.counters.end() && !run.error_occurred)
                m_seconds[static_cast<long>(rows->second.value)][run.run_name.function_name]
                    = run.GetAdjustedRealTime() / 1000.0;
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const auto& [rows, times] : m_seconds) {
            const auto ours = times.find("fillTemplate");
            const auto theirs = times.find("writeWithLibxlsxwriter");
            if (ours == times.end() || theirs == times.end())
                continue;
            std::printf("%ld rows: filler %.2f s, libxlsxwriter %.2f s, ratio filler/libxlsxwriter %.2f\n", rows,
                        ours->second, theirs->second, ours->second / theirs->second);
        }
    }

private:
    std::map<long, std::map<std::string, double>> m_seconds;
};

} // namespace

BENCHMARK(fillTemplate)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeWithLibxlsxwriter)->Arg(100000)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(fillTemplate)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(writeWithLibxlsxwriter)->Arg(1000000)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(workFolder());
    return 0;
}
