#include "office/template_export.h"

#include "base/utf8_path.h"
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
#include "platform/file_operations.h"
#include "platform/read_only_file.h"

#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace kalvet {

namespace {

static_assert(kMaxTemplateBytes == kMaxSheetPartBytes, "the template may be as large as the sheet it holds");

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

/// What stands in the place of a file, in the operator's words.
std::string kindText(FileKind kind)
{
    switch (kind) {
    case FileKind::Folder: return "папка";
    case FileKind::Pipe: return "именованный канал (FIFO)";
    case FileKind::Device: return "устройство";
    case FileKind::Socket: return "сокет";
    default: return "не обычный файл";
    }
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

/// Fills the workbook at `path`, a copy of the template open in `templateFile`; `shownPath` is
/// the name the operator knows the report by.
void fill(FileDescriptor templateFile, const std::string& path, const std::string& shownPath,
          const std::string& sheetName, const std::vector<std::string>& header, SheetRowSource& source,
          const ExportProgress& progress)
{
    // The template's parts are read from the template itself, while libzip writes the new archive
    // beside the copy and renames it over the copy only when everything succeeded. (Windows
    // cannot rename over a file that another handle holds open, so the parts are not read from
    // the copy.) The template is read through the file already opened and checked, never opened
    // again by its name.
    const ZipArchive original(std::move(templateFile));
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

/// The files of one export beside the report "R": "R.<8 hex digits>.lock", held while the export
/// runs, the copy "R.<hex>.tmp" that is filled, and libzip's "R.<hex>.tmp.<suffix>" while it
/// writes. The hex digits of a name, or nullopt when the name is none of these.
std::optional<std::string> exportFileTag(const std::string& name, const std::string& reportName)
{
    constexpr std::size_t kTagLength = 8;
    if (name.size() < reportName.size() + 1 + kTagLength || name.compare(0, reportName.size(), reportName) != 0
        || name[reportName.size()] != '.')
        return std::nullopt;
    const std::string tag = name.substr(reportName.size() + 1, kTagLength);
    if (tag.find_first_not_of("0123456789abcdef") != std::string::npos)
        return std::nullopt;
    const std::string rest = name.substr(reportName.size() + 1 + kTagLength);
    if (rest == ".lock" || rest == ".tmp" || rest.starts_with(".tmp."))
        return tag;
    return std::nullopt;
}

/// Removes the files of earlier exports of this report that no running program holds: left by a
/// program that was killed or lost its power. Files in use by another copy of the program stay.
/// Nothing here stops the export: what cannot be removed is left for the next time.
void removeLeftOverFiles(const std::string& reportPath)
{
    namespace fs = std::filesystem;
    const fs::path report = pathFromUtf8(reportPath);
    const fs::path folder = report.has_parent_path() ? report.parent_path() : fs::path(".");
    const std::string reportName = utf8FromPath(report.filename());
    std::map<std::string, std::vector<std::string>> filesByTag;
    std::error_code error;
    for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
        const std::string name = utf8FromPath(entry->path().filename());
        if (const std::optional<std::string> tag = exportFileTag(name, reportName))
            filesByTag[*tag].push_back(utf8FromPath(entry->path()));
    }
    for (const auto& [tag, files] : filesByTag) {
        const std::string lock = utf8FromPath(folder / pathFromUtf8(reportName + "." + tag + ".lock"));
        if (file_operations::isLockHeld(lock))
            continue;
        for (const std::string& file : files)
            file_operations::remove(file);
    }
}

/// A temporary file beside the report, owner-only, removed again unless it was put in the
/// report's place; its lock file tells other copies of the program that it is in use.
class TemporaryReport {
public:
    explicit TemporaryReport(const std::string& reportPath)
    {
        std::random_device random;
        file_operations::Failure failure;
        for (int attempt = 0; attempt < 100 && !m_file; ++attempt) {
            char tag[16];
            std::snprintf(tag, sizeof tag, ".%08x", static_cast<unsigned>(random()));
            m_lock.reset();
            std::optional<file_operations::LockFile> lock
                = file_operations::LockFile::create(reportPath + tag + ".lock", failure);
            if (!lock) {
                // A name already taken: another one; anything else: the folder takes no new file.
                if (file_operations::kindOf(reportPath + tag + ".lock") == FileKind::Missing)
                    break;
                continue;
            }
            m_lock.emplace(std::move(*lock));
            m_path = reportPath + tag + ".tmp";
            m_file = file_operations::createNew(m_path, failure);
            if (!m_file && file_operations::kindOf(m_path) == FileKind::Missing)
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
            file_operations::remove(m_path);
        m_lock.reset(); // last: until now the files are this program's
    }

    const std::string& path() const { return m_path; }

    /// Writes the content of `source`, refusing more than `limit` bytes; the reason when reading
    /// or writing fails.
    std::optional<std::string> copyFrom(ReadOnlyFile& source, std::uint64_t limit)
    {
        std::vector<char> buffer(65536);
        std::uint64_t copied = 0;
        try {
            while (const std::size_t count = source.read(buffer.data(), buffer.size())) {
                copied += count;
                if (copied > limit)
                    return "он больше " + std::to_string(limit >> 20) + " МБ";
                if (std::fwrite(buffer.data(), 1, count, m_file.get()) != count)
                    return "не удалось записать копию";
            }
        } catch (const std::system_error& error) {
            return "он не читается (" + error.code().message() + ")";
        }
        const bool flushed = std::fflush(m_file.get()) == 0;
        if (std::fclose(m_file.release()) != 0 || !flushed)
            return "не удалось записать копию";
        return std::nullopt;
    }

    void placeAt(const std::string& reportPath)
    {
        file_operations::Failure failure;
        if (!file_operations::flushToDisk(m_path, failure)) {
            throw std::runtime_error(
                notCreatedMessage(reportPath, "не удалось записать его на диск (" + failure.reason + ")"));
        }
        if (!file_operations::replace(m_path, reportPath, failure))
            throw std::runtime_error(notCreatedMessage(reportPath, failure.reason));
        m_placed = true;
    }

private:
    std::optional<file_operations::LockFile> m_lock;
    std::string m_path;
    file_operations::File m_file;
    bool m_placed = false;
};

/// The template opened for reading: a regular file (or a link to one) no larger than
/// kMaxTemplateBytes. Throws the operator's message otherwise.
ReadOnlyFile openTemplate(const std::string& templatePath, const std::string& reportPath)
{
    const auto refuse
        = [&](const std::string& reason) { return std::runtime_error(notCreatedMessage(reportPath, reason)); };
    RegularFile opened;
    try {
        opened = openRegularFile(templatePath);
    } catch (const std::system_error& error) {
        if (error.code() == std::errc::no_such_file_or_directory)
            throw refuse("нет шаблона \"" + templatePath + "\"");
        throw refuse("шаблон \"" + templatePath + "\" не читается (" + error.code().message() + ")");
    }
    // A pipe would keep the window waiting and a device such as /dev/zero would fill the disk.
    if (!opened.file)
        throw refuse("шаблон \"" + templatePath + "\" — это " + kindText(opened.kind) + ", а не файл книги");
    if (opened.file->size() > kMaxTemplateBytes) {
        throw refuse("шаблон \"" + templatePath + "\" больше " + std::to_string(kMaxTemplateBytes >> 20)
                     + " МБ, такой книги шаблона не бывает");
    }
    return std::move(*opened.file);
}

} // namespace

void exportToTemplate(const std::string& templatePath, const std::string& reportPath, const std::string& sheetName,
                      const std::vector<std::string>& header, SheetRowSource& rows, const ExportProgress& progress)
{
    // The earlier report is replaced only by a complete new one; until then it stays as it was.
    const FileKind reportKind = file_operations::kindOf(reportPath);
    if (reportKind != FileKind::Missing && reportKind != FileKind::Regular && reportKind != FileKind::Link)
        throw std::runtime_error(notCreatedMessage(reportPath, "на месте файла отчета стоит " + kindText(reportKind)));
    if (reportKind == FileKind::Regular && file_operations::isReadOnly(reportPath))
        throw std::runtime_error(notCreatedMessage(reportPath, "файл доступен только для чтения"));

    removeLeftOverFiles(reportPath);
    ReadOnlyFile templateFile = openTemplate(templatePath, reportPath);

    TemporaryReport temporary(reportPath);
    if (const std::optional<std::string> reason = temporary.copyFrom(templateFile, kMaxTemplateBytes)) {
        throw std::runtime_error(
            notCreatedMessage(reportPath, "не удалось скопировать в него шаблон \"" + templatePath + "\": " + *reason));
    }
    try {
        fill(templateFile.releaseDescriptor(), temporary.path(), reportPath, sheetName, header, rows, progress);
    } catch (const WorkbookFormatError& error) {
        throw std::runtime_error("Шаблон \"" + templatePath + "\" не является читаемой книгой Excel: " + error.what()
                                 + ". Отчет не создан.");
    }
    temporary.placeAt(reportPath);
}

} // namespace kalvet
