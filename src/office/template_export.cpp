#include "office/template_export.h"

#include "office/cell_reference.h"
#include "office/data_row_feed.h"
#include "office/report_file.h"
#include "office/sheet_generator.h"
#include "office/sheet_reader.h"
#include "office/sheet_row_writer.h"
#include "office/sheet_survey.h"
#include "office/workbook_editor.h"
#include "office/workbook_error.h"
#include "office/zip_archive.h"
#include "office/zip_stream_source.h"

#include <cstdio>
#include <random>
#include <stdexcept>

namespace kalvet {

namespace {

/// The big sheet is deflated at the fastest level: it is mostly markup, which compresses well
/// anyway, and the operator waits for it.
constexpr std::uint32_t kSheetDeflateLevel = 1;

/// Markup around each written cell's text, a generous average.
constexpr std::uint64_t kCellMarkupBytes = 48;

/// How big the filled sheet will be, judged by the template's sheet and the first data row.
std::uint64_t estimatedSheetBytes(std::uint64_t templateSheetBytes, const std::vector<std::string>& header,
                                  const DataRowFeed& rows)
{
    const std::uint64_t rowBytes = rows.firstRowTextBytes() + rows.width() * kCellMarkupBytes;
    return templateSheetBytes + header.size() * kCellMarkupBytes + rows.rowCount() * rowBytes;
}

std::string notCreatedMessage(const std::string& reportPath, const std::string& reason)
{
    return "Отчет \"" + reportPath + "\" не создан: " + reason + ". Прежний отчет, если он был, не изменен.";
}

void checkSheetSize(const std::vector<std::string>& header, const DataRowFeed& rows)
{
    if (rows.rowCount() + 1 > kMaxSheetRows) {
        throw std::runtime_error("На листе Excel помещается " + std::to_string(kMaxSheetRows) + " строк, а в отчете их "
                                 + std::to_string(rows.rowCount() + 1) + ".");
    }
    if (header.size() > kMaxSheetColumns || rows.width() > kMaxSheetColumns) {
        throw std::runtime_error("На листе Excel помещается " + std::to_string(kMaxSheetColumns)
                                 + " столбцов, в отчете их больше.");
    }
}

/// Fills the workbook at `path`, a copy of the template at `templatePath`; `shownPath` is the
/// name the operator knows the report by.
void fill(const std::string& templatePath, const std::string& path, const std::string& shownPath,
          const std::string& sheetName, const std::vector<std::string>& header, SheetRowSource& source,
          const ExportProgress& progress)
{
    // The template's parts are read from the template itself, while libzip writes the new archive
    // beside the copy and renames it over the copy only when everything succeeded. (Windows
    // cannot rename over a file that another handle holds open, so the parts are not read from
    // the copy.)
    const ZipArchive original(templatePath, ZipArchive::Access::ReadOnly);
    WorkbookEditor workbook(original);
    const std::string oldSheetName = workbook.renameFirstWorksheet(sheetName);
    std::optional<SheetRename> rename;
    if (!oldSheetName.empty() && oldSheetName != sheetName)
        rename = SheetRename{oldSheetName, sheetName};
    workbook.requestFullCalculation();

    DataRowFeed rows(source);
    checkSheetSize(header, rows);
    const WrittenArea area{static_cast<std::uint32_t>(header.size()), static_cast<std::uint32_t>(rows.rowCount()),
                           rows.width()};
    const std::string& sheetPart = workbook.firstWorksheetPart();
    const std::optional<std::uint64_t> sheetIndex = original.find(sheetPart);
    if (!sheetIndex)
        throw WorkbookFormatError("в книге нет части " + sheetPart);

    SheetPlan plan
        = surveySheet(SheetReader(original.openEntry(*sheetIndex, kMaxSheetPartBytes)), sheetPart, area, rename);
    if (plan.overwritesFormula && workbook.hasCalcChain())
        workbook.dropCalcChain();

    const std::map<std::uint32_t, std::uint32_t> dateStyles = workbook.addDateStyles(plan.dataStyles);

    SheetRowWriter writer(plan.prefix, std::move(plan.columnStyles), dateStyles);
    if (rename)
        writer.setRenamedSheet(rename->oldName, rename->newName);
    SheetGenerator generator(SheetReader(original.openEntry(*sheetIndex, kMaxSheetPartBytes)), std::move(plan.head),
                             std::move(writer), header, rows, progress, std::move(plan.renamedRest));
    ZipStreamSource sheetSource([&generator](std::string& out) { return generator.appendNextPiece(out); },
                                estimatedSheetBytes(original.entrySize(*sheetIndex), header, rows));

    ZipArchive report(path, ZipArchive::Access::ReadWrite);
    workbook.saveChanges(report);
    const std::optional<std::uint64_t> reportSheetIndex = report.find(sheetPart);
    if (!reportSheetIndex)
        throw WorkbookFormatError("в книге нет части " + sheetPart);
    report.replaceEntry(*reportSheetIndex, &ZipStreamSource::callback, &sheetSource, kSheetDeflateLevel);
    try {
        report.commit();
    } catch (const std::runtime_error& error) {
        sheetSource.rethrowFailure();
        throw std::runtime_error("Не удалось записать книгу отчета \"" + shownPath + "\": " + error.what() + ".");
    }
}

/// A temporary file beside the report, removed again unless it was put in the report's place.
class TemporaryReport {
public:
    explicit TemporaryReport(const std::string& reportPath)
    {
        std::random_device random;
        report_file::Failure failure;
        for (int attempt = 0; attempt < 100; ++attempt) {
            char suffix[16];
            std::snprintf(suffix, sizeof suffix, ".%08x.tmp", static_cast<unsigned>(random()));
            m_path = reportPath + suffix;
            m_file = report_file::createNew(m_path, failure);
            if (m_file || report_file::kindOf(m_path) == report_file::Kind::Missing)
                break;
        }
        if (!m_file)
            throw std::runtime_error(notCreatedMessage(
                reportPath, "не удалось создать временный файл рядом с ним (" + failure.reason + ")"));
    }
    TemporaryReport(const TemporaryReport&) = delete;
    TemporaryReport& operator=(const TemporaryReport&) = delete;
    ~TemporaryReport()
    {
        m_file.reset();
        if (!m_placed)
            report_file::remove(m_path);
    }

    const std::string& path() const { return m_path; }

    /// Writes the whole content of `source`; false when reading or writing fails.
    bool copyFrom(std::FILE* source)
    {
        char buffer[65536];
        while (const std::size_t count = std::fread(buffer, 1, sizeof buffer, source)) {
            if (std::fwrite(buffer, 1, count, m_file.get()) != count)
                return false;
        }
        const bool ok = !std::ferror(source) && std::fflush(m_file.get()) == 0;
        return std::fclose(m_file.release()) == 0 && ok;
    }

    void placeAt(const std::string& reportPath)
    {
        report_file::Failure failure;
        if (!report_file::flushToDisk(m_path, failure)) {
            throw std::runtime_error(
                notCreatedMessage(reportPath, "не удалось записать его на диск (" + failure.reason + ")"));
        }
        if (!report_file::replace(m_path, reportPath, failure))
            throw std::runtime_error(notCreatedMessage(reportPath, failure.reason));
        m_placed = true;
    }

private:
    std::string m_path;
    report_file::File m_file;
    bool m_placed = false;
};

} // namespace

void exportToTemplate(const std::string& templatePath, const std::string& reportPath, const std::string& sheetName,
                      const std::vector<std::string>& header, SheetRowSource& rows, const ExportProgress& progress)
{
    // The earlier report is replaced only by a complete new one; until then it stays as it was.
    const report_file::Kind reportKind = report_file::kindOf(reportPath);
    if (reportKind == report_file::Kind::Other)
        throw std::runtime_error(notCreatedMessage(reportPath, "на месте файла отчета стоит папка"));
    if (reportKind == report_file::Kind::File && report_file::isReadOnly(reportPath))
        throw std::runtime_error(notCreatedMessage(reportPath, "файл доступен только для чтения"));

    report_file::Failure failure;
    const report_file::File templateFile = report_file::openForReading(templatePath, failure);
    if (!templateFile) {
        const std::string reason = report_file::kindOf(templatePath) == report_file::Kind::Missing
            ? "нет шаблона \"" + templatePath + "\""
            : "шаблон \"" + templatePath + "\" не читается (" + failure.reason + ")";
        throw std::runtime_error(notCreatedMessage(reportPath, reason));
    }

    TemporaryReport temporary(reportPath);
    if (!temporary.copyFrom(templateFile.get()))
        throw std::runtime_error(
            notCreatedMessage(reportPath, "не удалось скопировать в него шаблон \"" + templatePath + "\""));
    try {
        fill(templatePath, temporary.path(), reportPath, sheetName, header, rows, progress);
    } catch (const WorkbookFormatError& error) {
        throw std::runtime_error("Шаблон \"" + templatePath + "\" не является читаемой книгой Excel: " + error.what()
                                 + ". Отчет не создан.");
    }
    temporary.placeAt(reportPath);
}

} // namespace kalvet
