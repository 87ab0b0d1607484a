// Reads templates whose sheet holds 1 to 64 MiB of blanks between its rows, filling a few rows
// each time: the time per MiB of template stays flat when reading is linear in the template's
// size. Reports, after the usual table, each size's time per MiB and its ratio to that of 1 MiB.
//
//   bench_template_read

#include "office/template_export.h"
#include "office/zip_archive.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

const fs::path kSample = KALVET_SOURCE_DIR "/samples/SPISO.xlsx";
const std::vector<std::string> kHeader = {"ФИО", "Пол"};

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

/// The sample template with `mebibytes` MiB of blanks after the start of its rows.
fs::path templateWithBlanks(long mebibytes)
{
    const fs::path path = workFolder() / ("SPISO-" + std::to_string(mebibytes) + ".xlsx");
    if (fs::exists(path))
        return path;
    fs::copy_file(kSample, path);
    kalvet::ZipArchive archive(path.string(), kalvet::ZipArchive::Access::ReadWrite);
    const std::uint64_t index = *archive.find("xl/worksheets/sheet1.xml");
    std::string sheet = archive.readEntry(index);
    const std::size_t rows = sheet.find("<sheetData>");
    if (rows == std::string::npos)
        throw std::runtime_error("the sample's sheet has no <sheetData>");
    sheet.insert(rows + 11, std::string(static_cast<std::size_t>(mebibytes) << 20, ' '));
    archive.replaceEntry(index, sheet);
    archive.commit();
    return path;
}

class FewRows final : public kalvet::SheetRowSource {
public:
    std::size_t rowCount() const override { return 10; }
    bool nextRow(std::vector<kalvet::CellValue>& cells) override
    {
        if (m_row == 10)
            return false;
        cells.assign({"Иванов Иван", std::to_string(++m_row)});
        cells[1].type = kalvet::CellType::Number;
        return true;
    }

private:
    int m_row = 0;
};

void readTemplate(benchmark::State& state)
{
    const fs::path source = templateWithBlanks(state.range(0));
    const fs::path report = workFolder() / "REPORT.xlsx";
    for (auto _ : state) {
        FewRows rows;
        kalvet::exportToTemplate(source.string(), report.string(), "Export", kHeader, rows);
    }
    state.counters["template_MiB"] = static_cast<double>(state.range(0));
}

/// Prints each size's time per MiB (real and CPU: the real time of a shared machine wanders) and
/// their ratios to the smallest size's.
class PerMiBReporter final : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            const auto size = run.counters.find("template_MiB");
            if (run.run_type == Run::RT_Iteration && size != run.counters.end() && !run.error_occurred) {
                m_msPerMiB[static_cast<long>(size->second.value)]
                    = {run.GetAdjustedRealTime() / size->second.value, run.GetAdjustedCPUTime() / size->second.value};
            }
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        if (m_msPerMiB.empty())
            return;
        const auto [firstReal, firstCpu] = m_msPerMiB.begin()->second;
        for (const auto& [size, perMiB] : m_msPerMiB) {
            std::printf("%3ld MiB of blanks: real %.1f ms per MiB (%.2f x that of %ld MiB), CPU %.1f ms per MiB "
                        "(%.2f x)\n",
                        size, perMiB.first, perMiB.first / firstReal, m_msPerMiB.begin()->first, perMiB.second,
                        perMiB.second / firstCpu);
        }
    }

private:
    std::map<long, std::pair<double, double>> m_msPerMiB; ///< size → real, CPU
};

} // namespace

BENCHMARK(readTemplate)->Arg(1)->Arg(4)->Arg(16)->Arg(64)->Iterations(3)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    PerMiBReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    fs::remove_all(workFolder());
    return 0;
}
