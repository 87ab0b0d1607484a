#pragma once

#include "platform/file_descriptor.h"

#include <zip.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kalvet {

/// Parts of a workbook larger than these, unpacked, are refused: no real template comes near
/// them, and a small zip file could otherwise unpack to gigabytes.
inline constexpr std::uint64_t kMaxSheetPartBytes = 256ull << 20; ///< the worksheet that is filled
inline constexpr std::uint64_t kMaxPartBytes = 64ull << 20;       ///< every part read whole

/// Reads one entry of a zip archive, a block at a time, refusing to read more than a limit.
/// Owns the libzip file handle.
class ZipEntryReader {
public:
    ZipEntryReader() = default;
    ZipEntryReader(zip_file_t* file, std::string entryName, std::uint64_t limit);
    ZipEntryReader(ZipEntryReader&& other) noexcept;
    ZipEntryReader& operator=(ZipEntryReader&& other) noexcept;
    ZipEntryReader(const ZipEntryReader&) = delete;
    ZipEntryReader& operator=(const ZipEntryReader&) = delete;
    ~ZipEntryReader();

    /// Reads up to `capacity` bytes; 0 at the end of the entry. Throws WorkbookFormatError when
    /// the stored data is damaged or the entry unpacks to more than the limit.
    std::size_t read(char* buffer, std::size_t capacity);

    const std::string& entryName() const { return m_entryName; }

private:
    zip_file_t* m_file = nullptr;
    std::string m_entryName;
    std::uint64_t m_limit = 0;
    std::uint64_t m_read = 0;
};

/// An existing zip archive opened with libzip. Changes are written only by commit(), which
/// replaces the file as a whole (libzip writes a temporary file beside it and renames it over
/// the original); the destructor discards whatever was not committed.
class ZipArchive {
public:
    enum class Access { ReadOnly, ReadWrite };

    /// Opens the archive at `path`. Throws WorkbookFormatError when the file is not a zip
    /// archive, std::runtime_error when it cannot be opened at all.
    ZipArchive(const std::string& path, Access access);
    /// Opens the archive in a file already open for reading, read-only; the archive takes the
    /// descriptor over. Throws as above.
    explicit ZipArchive(FileDescriptor file);
    ZipArchive(ZipArchive&& other) noexcept;
    ZipArchive& operator=(ZipArchive&& other) noexcept;
    ZipArchive(const ZipArchive&) = delete;
    ZipArchive& operator=(const ZipArchive&) = delete;
    ~ZipArchive();

    /// Index of the entry named `name` (compared without regard to case, as package part names
    /// are); nullopt when there is none.
    std::optional<std::uint64_t> find(const std::string& name) const;

    std::uint64_t entryCount() const;
    /// The name of an entry as stored; empty when it has none.
    std::string entryName(std::uint64_t index) const;

    /// The whole content of an entry; meant for the small parts of a package. Throws
    /// WorkbookFormatError when it is larger than kMaxPartBytes.
    std::string readEntry(std::uint64_t index) const;

    /// A reader of the entry that refuses to read more than `limit` bytes. Throws
    /// WorkbookFormatError when the archive already records a larger size.
    ZipEntryReader openEntry(std::uint64_t index, std::uint64_t limit) const;

    /// The uncompressed size of an entry as the archive records it.
    std::uint64_t entrySize(std::uint64_t index) const;

    /// Replaces an entry's content with a copy of `content`.
    void replaceEntry(std::uint64_t index, std::string_view content);

    /// Replaces an entry's content with what `callback` produces while commit() runs, deflated at
    /// `deflateLevel` (1 fastest … 9 smallest). `userData` must outlive the archive.
    void replaceEntry(std::uint64_t index, zip_source_callback callback, void* userData, std::uint32_t deflateLevel);

    /// Adds a new entry named `name` holding a copy of `content`.
    void addEntry(const std::string& name, std::string_view content);

    void deleteEntry(std::uint64_t index);

    /// Writes the changes. On failure the file on disk stays as it was, the changes are dropped
    /// and std::runtime_error carries libzip's description.
    void commit();

private:
    [[noreturn]] void throwArchiveError(const std::string& action) const;
    /// A libzip source over a copy of `content` that libzip frees.
    zip_source_t* copiedSource(std::string_view content);

    zip_t* m_archive = nullptr;
};

} // namespace kalvet
