#include "office/template_export.h"

#include "office/cell_reference.h"
#include "office/data_row_feed.h"
#include "office/sheet_generator.h"
#include "office/sheet_reader.h"
#include "office/sheet_row_writer.h"
#include "office/sheet_survey.h"
#include "office/workbook_editor.h"
#include "office/workbook_error.h"
#include "office/zip_archive.h"
#include "office/zip_stream_source.h"

#include <filesystem>
#include <stdexcept>
#include <system_error>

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

bool fileExists(const std::string& path)
{
    std::error_code error;
    return std::filesystem::is_regular_file(path, error);
}

std::string notReadableMessage(const std::string& path, const std::string& reason)
{
    return "Файл \"" + path + "\" не является читаемой книгой Excel: " + reason + ".";
}

void checkSheetSize(const std::vector<std::string>& header, const DataRowFeed& rows)
{
    if (rows.rowCount() + 1 > kMaxSheetRows) {
        throw std::runtime_error("На листе Excel помещается " + std::to_string(kMaxSheetRows)
                                 + " строк, а в отчете их " + std::to_string(rows.rowCount() + 1) + ".");
    }
    if (header.size() > kMaxSheetColumns || rows.width() > kMaxSheetColumns) {
        throw std::runtime_error("На листе Excel помещается " + std::to_string(kMaxSheetColumns)
                                 + " столбцов, в отчете их больше.");
    }
}

void fill(const std::string& reportPath, const std::string& sheetName,
          const std::vector<std::string>& header, SheetRowSource& source, const ExportProgress& progress)
{
    // The template's parts are read from a read-only handle of the file, while libzip writes the
    // new archive beside it and renames it over the original only when everything succeeded.
    const ZipArchive original(reportPath, ZipArchive::Access::ReadOnly);
    WorkbookEditor workbook(original);
    workbook.renameFirstWorksheet(sheetName);

    DataRowFeed rows(source);
    checkSheetSize(header, rows);
    const WrittenArea area{static_cast<std::uint32_t>(header.size()),
                           static_cast<std::uint32_t>(rows.rowCount()), rows.width()};
    const std::string& sheetPart = workbook.firstWorksheetPart();
    const std::optional<std::uint64_t> sheetIndex = original.find(sheetPart);
    if (!sheetIndex)
        throw WorkbookFormatError("в книге нет части " + sheetPart);

    SheetPlan plan = surveySheet(SheetReader(original.openEntry(*sheetIndex)), sheetPart, area);
    if (plan.overwritesFormula && workbook.hasCalcChain())
        workbook.dropCalcChain();

    SheetGenerator generator(SheetReader(original.openEntry(*sheetIndex)), std::move(plan.head),
                             SheetRowWriter(plan.prefix, std::move(plan.columnStyles)), header, rows,
                             progress);
    ZipStreamSource sheetSource([&generator](std::string& out) { return generator.appendNextPiece(out); },
                                estimatedSheetBytes(original.entrySize(*sheetIndex), header, rows));

    ZipArchive report(reportPath, ZipArchive::Access::ReadWrite);
    workbook.saveChanges(report);
    const std::optional<std::uint64_t> reportSheetIndex = report.find(sheetPart);
    if (!reportSheetIndex)
        throw WorkbookFormatError("в книге нет части " + sheetPart);
    report.replaceEntry(*reportSheetIndex, &ZipStreamSource::callback, &sheetSource, kSheetDeflateLevel);
    try {
        report.commit();
    } catch (const std::runtime_error& error) {
        sheetSource.rethrowFailure();
        throw std::runtime_error("Не удалось записать книгу отчета \"" + reportPath + "\": "
                                 + error.what() + ".");
    }
}

} // namespace

void fillWorkbook(const std::string& reportPath, const std::string& sheetName,
                  const std::vector<std::string>& header, SheetRowSource& rows,
                  const ExportProgress& progress)
{
    if (!fileExists(reportPath))
        throw std::runtime_error("Не найдена книга отчета \"" + reportPath + "\".");
    try {
        fill(reportPath, sheetName, header, rows, progress);
    } catch (const WorkbookFormatError& error) {
        throw std::runtime_error(notReadableMessage(reportPath, error.what()));
    }
}

void exportToTemplate(const std::string& templatePath, const std::string& reportPath,
                      const std::string& sheetName, const std::vector<std::string>& header,
                      SheetRowSource& rows, const ExportProgress& progress)
{
    std::error_code ignored; // the copy's outcome is not examined: an earlier report may serve
    std::filesystem::copy_file(templatePath, reportPath, std::filesystem::copy_options::overwrite_existing,
                               ignored);
    if (!fileExists(reportPath)) {
        const std::string templateName = std::filesystem::path(templatePath).filename().string();
        const std::string reason = fileExists(templatePath)
            ? "шаблон \"" + templateName + "\" не удалось скопировать"
            : "нет шаблона \"" + templateName + "\"";
        throw std::runtime_error("Не найдена книга отчета \"" + reportPath + "\" (" + reason + ").");
    }
    fillWorkbook(reportPath, sheetName, header, rows, progress);
}

} // namespace kalvet
