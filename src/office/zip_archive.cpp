/*
 * Wraps a libzip archive handle. Entries are found and read at once, while additions, replacements
 * and deletions are only recorded until commit() writes them. Reading goes through ZipEntryReader,
 * which counts the bytes that come out and so enforces its limit whatever size the archive
 * records. Unreadable or oversized content raises WorkbookFormatError, failed changes
 * std::runtime_error. commit() gives up the handle whether it succeeds or fails, so afterwards the
 * object may only be destroyed or assigned to.
 */
#include "office/zip_archive.h"

#include "office/workbook_error.h"

#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace kalvet {

namespace {

// For failures to open, when there is no archive handle to ask for the message. The text is copied
// before zip_error_fini, because it belongs to the error object.
std::string libzipErrorText(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    std::string text = zip_error_strerror(&error);
    zip_error_fini(&error);
    return text;
}

std::string tooLargeMessage(const std::string& entryName, std::uint64_t limit)
{
    // Whole megabytes from 1 MB up, so 64ull << 20 reads as 64; smaller limits are given in bytes.
    const std::string size
        = limit >= (1u << 20) ? std::to_string(limit >> 20) + " МБ" : std::to_string(limit) + " байт";
    return "часть " + entryName + " больше " + size + " в распакованном виде";
}

} // namespace

ZipEntryReader::ZipEntryReader(zip_file_t* file, std::string entryName, std::uint64_t limit)
    : m_file(file), m_entryName(std::move(entryName)), m_limit(limit)
{}

// The source is left with a null handle, so its destructor closes nothing and its read() returns
// 0.
ZipEntryReader::ZipEntryReader(ZipEntryReader&& other) noexcept
    : m_file(std::exchange(other.m_file, nullptr)), m_entryName(std::move(other.m_entryName)), m_limit(other.m_limit),
      m_read(other.m_read)
{}

ZipEntryReader& ZipEntryReader::operator=(ZipEntryReader&& other) noexcept
{
    // Without this test a self-assignment would close the very handle it is meant to keep.
    if (this != &other) {
        if (m_file != nullptr)
            zip_fclose(m_file);
        m_file = std::exchange(other.m_file, nullptr);
        m_entryName = std::move(other.m_entryName);
        m_limit = other.m_limit;
        // The count moves along with the handle, so the limit still covers the entry from its
        // start.
        m_read = other.m_read;
    }
    return *this;
}

ZipEntryReader::~ZipEntryReader()
{
    if (m_file != nullptr)
        zip_fclose(m_file);
}

std::size_t ZipEntryReader::read(char* buffer, std::size_t capacity)
{
    if (m_file == nullptr)
        return 0;
    const zip_int64_t count = zip_fread(m_file, buffer, capacity);
    if (count < 0) {
        throw WorkbookFormatError("часть " + m_entryName + " повреждена ("
                                  + zip_error_strerror(zip_file_get_error(m_file)) + ")");
    }
    // The size the archive records may lie: count what really comes out.
    m_read += static_cast<std::uint64_t>(count);
    // Checked after each block, so at most one buffer beyond the limit is unpacked. An entry of
    // exactly the limit passes.
    if (m_read > m_limit)
        throw WorkbookFormatError(tooLargeMessage(m_entryName, m_limit));
    return static_cast<std::size_t>(count);
}

namespace {

// The three codes listed mean that the content is not a usable zip archive; anything else, such as
// a file that cannot be opened, becomes a plain runtime_error.
[[noreturn]] void throwOpenError(int errorCode)
{
    if (errorCode == ZIP_ER_NOZIP || errorCode == ZIP_ER_INCONS || errorCode == ZIP_ER_MULTIDISK)
        throw WorkbookFormatError("это не zip-архив (" + libzipErrorText(errorCode) + ")");
    throw std::runtime_error(libzipErrorText(errorCode));
}

} // namespace

ZipArchive::ZipArchive(const std::string& path, Access access)
{
    int errorCode = 0;
    // ZIP_CREATE is not passed, so a missing file is an error in both modes.
    m_archive = zip_open(path.c_str(), access == Access::ReadOnly ? ZIP_RDONLY : 0, &errorCode);
    if (m_archive == nullptr)
        throwOpenError(errorCode);
}

ZipArchive::ZipArchive(FileDescriptor file)
{
    int errorCode = 0;
    m_archive = zip_fdopen(file.get(), ZIP_RDONLY, &errorCode);
    // If opening fails, `file` still holds the descriptor; it is released only after success.
    if (m_archive == nullptr)
        throwOpenError(errorCode);
    file.release(); // libzip has closed it, reading through a duplicate of its own
}

ZipArchive::ZipArchive(ZipArchive&& other) noexcept : m_archive(std::exchange(other.m_archive, nullptr)) {}

ZipArchive& ZipArchive::operator=(ZipArchive&& other) noexcept
{
    if (this != &other) {
        // Changes not yet committed to the archive held so far are lost here.
        if (m_archive != nullptr)
            zip_discard(m_archive);
        m_archive = std::exchange(other.m_archive, nullptr);
    }
    return *this;
}

ZipArchive::~ZipArchive()
{
    if (m_archive != nullptr)
        zip_discard(m_archive);
}

std::optional<std::uint64_t> ZipArchive::find(const std::string& name) const
{
    const zip_int64_t index = zip_name_locate(m_archive, name.c_str(), ZIP_FL_NOCASE);
    if (index < 0)
        return std::nullopt;
    return static_cast<std::uint64_t>(index);
}

std::uint64_t ZipArchive::entryCount() const
{
    const zip_int64_t count = zip_get_num_entries(m_archive, 0);
    // An error counts as no entries, so a loop over the archive simply does nothing.
    return count < 0 ? 0 : static_cast<std::uint64_t>(count);
}

std::string ZipArchive::entryName(std::uint64_t index) const
{
    const char* name = zip_get_name(m_archive, index, 0);
    return name != nullptr ? name : std::string();
}

std::string ZipArchive::readEntry(std::uint64_t index) const
{
    ZipEntryReader reader = openEntry(index, kMaxPartBytes);
    std::string content;
    char buffer[16384];
    // A count of 0 ends the loop. The string grows with the data that really arrives, not with the
    // size the archive records.
    while (const std::size_t count = reader.read(buffer, sizeof buffer))
        content.append(buffer, count);
    return content;
}

ZipEntryReader ZipArchive::openEntry(std::uint64_t index, std::uint64_t limit) const
{
    const char* name = zip_get_name(m_archive, index, 0);
    std::string entryName = name != nullptr ? name : "#" + std::to_string(index);
    // Refuses an honest oversized entry before unpacking anything. An unknown size comes back as 0
    // and passes, leaving the limit to the reader's own count.
    if (entrySize(index) > limit)
        throw WorkbookFormatError(tooLargeMessage(entryName, limit));
    zip_file_t* file = zip_fopen_index(m_archive, index, 0);
    if (file == nullptr)
        throw WorkbookFormatError("часть " + entryName + " не читается (" + zip_strerror(m_archive) + ")");
    return ZipEntryReader(file, std::move(entryName), limit);
}

std::uint64_t ZipArchive::entrySize(std::uint64_t index) const
{
    zip_stat_t stat;
    // stat.size has a meaning only when its valid bit is set. A result of 0 can therefore mean
    // empty, unknown or failed.
    if (zip_stat_index(m_archive, index, 0, &stat) < 0 || (stat.valid & ZIP_STAT_SIZE) == 0)
        return 0;
    return stat.size;
}

// The buffer comes from malloc because libzip releases it with free. Empty content still asks for
// one byte, since malloc(0) may return null and would look like lack of memory.
zip_source_t* ZipArchive::copiedSource(std::string_view content)
{
    // libzip reads the data only when the archive is written: hand it a copy it frees itself.
    void* copy = std::malloc(content.empty() ? 1 : content.size());
    if (copy == nullptr)
        throw std::bad_alloc();
    std::memcpy(copy, content.data(), content.size());
    zip_source_t* source = zip_source_buffer(m_archive, copy, content.size(), 1);
    // libzip takes over the copy only when the source is created, so on failure it has to be freed
    // here.
    if (source == nullptr) {
        std::free(copy);
        throwArchiveError("подготовить часть книги");
    }
    return source;
}

void ZipArchive::addEntry(const std::string& name, std::string_view content)
{
    zip_source_t* source = copiedSource(content);
    // On success the archive owns the source; on failure it still belongs to this method. The call
    // has no overwrite flag, so a name that already exists is an error.
    if (zip_file_add(m_archive, name.c_str(), source, ZIP_FL_ENC_UTF_8) < 0) {
        zip_source_free(source);
        throwArchiveError("добавить часть книги");
    }
}

void ZipArchive::replaceEntry(std::uint64_t index, std::string_view content)
{
    zip_source_t* source = copiedSource(content);
    if (zip_file_replace(m_archive, index, source, 0) < 0) {
        zip_source_free(source);
        throwArchiveError("заменить часть книги");
    }
}

void ZipArchive::replaceEntry(std::uint64_t index, zip_source_callback callback, void* userData,
                              std::uint32_t deflateLevel)
{
    // No content is requested yet: libzip keeps the callback and the pointer and reads through
    // them while commit() runs.
    zip_source_t* source = zip_source_function(m_archive, callback, userData);
    if (source == nullptr)
        throwArchiveError("подготовить лист книги");
    if (zip_file_replace(m_archive, index, source, 0) < 0) {
        zip_source_free(source);
        throwArchiveError("заменить лист книги");
    }
    // ZIP_CM_DEFAULT (which deflates) rather than ZIP_CM_DEFLATE: libzip drops the level when
    // the method asked for is the one the entry had, and would then deflate at level 9.
    if (zip_set_file_compression(m_archive, index, ZIP_CM_DEFAULT, deflateLevel) < 0)
        throwArchiveError("задать сжатие листа");
}

void ZipArchive::deleteEntry(std::uint64_t index)
{
    if (zip_delete(m_archive, index) < 0)
        throwArchiveError("удалить часть книги");
}

// zip_close frees the handle only when it succeeds, so a failure needs zip_discard. Clearing
// m_archive either way keeps the destructor from releasing it a second time.
void ZipArchive::commit()
{
    if (zip_close(m_archive) == 0) {
        m_archive = nullptr;
        return;
    }
    // Copied first, because the text belongs to the archive that is about to be discarded.
    const std::string reason = zip_strerror(m_archive);
    zip_discard(m_archive);
    m_archive = nullptr;
    throw std::runtime_error(reason);
}

// Reads the archive's last error, so call it right after the failed operation and while the handle
// is open.
void ZipArchive::throwArchiveError(const std::string& action) const
{
    throw std::runtime_error("не удалось " + action + ": " + zip_strerror(m_archive));
}

} // namespace kalvet
