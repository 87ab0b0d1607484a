#pragma once

#include "platform/file_descriptor.h"
#include "platform/file_operations.h"

#include <cstdint>

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kalvet {

/// A file that keeps the operator's unsaved work on this computer (the recovery journal): records
/// appended one by one, each on the disk before append returns, so that a crash, a killed program
/// or a power cut loses at most the record being written; a record cut short that way is left out
/// when the file is read. It holds personal data: it lives in the user's own data folder, never in
/// the working folder, and only its owner may read it (POSIX: mode 0600 in a folder of mode 0700;
/// Windows: in the user's local application data, each record encrypted for the user by the
/// system's data protection). A running program holds a lock on the journal it writes.
class JournalFile {
public:
    /// This user's folder of journals, made (owner only) when missing: POSIX
    /// $XDG_DATA_HOME/kalvet, else ~/.local/share/kalvet; Windows %LOCALAPPDATA%\Kalvet. Empty,
    /// with the reason in failure, when the system names no such folder, it cannot be made, or it
    /// is not a folder of this user's own (a link, another account's).
    static std::string userFolder(std::string& failure);

    /// A journal held by this program before it is read and offered, so that no other running copy
    /// offers or takes its work; released when it goes, unless a journal goes on in the file.
    using Claim = std::unique_ptr<file_operations::LockFile>;
    /// Holds the journal at path; nothing, with the reason in failure, when another running
    /// program holds it.
    static Claim claim(const std::string& path, std::string& failure);

    /// Starts a journal at path with the given records, replacing a file there in one step, and
    /// holds it (with claimed, when this program holds it already). Nothing, with the reason in
    /// failure, when another running program holds the journal at path or the file cannot be
    /// written.
    static std::optional<JournalFile> start(const std::string& path, const std::vector<std::string>& records,
                                            std::string& failure, Claim claimed = nullptr);

    JournalFile(JournalFile&&) noexcept = default;
    JournalFile& operator=(JournalFile&&) noexcept = default;

    const std::string& path() const { return m_path; }
    /// Appends a record; it is on the disk when this returns true. False, with the reason in
    /// failure, when it could not be written.
    bool append(std::string_view record, std::string& failure);
    /// Removes the file: the work it kept is saved or was let go.
    void remove();

    /// True when a running program (this one included) holds the journal at path.
    static bool held(const std::string& path);
    /// The largest journal read: a bigger file is not the program's.
    static constexpr std::uint64_t kMaxBytes = 256ULL << 20;

    /// The records of a journal, up to the first one cut short or damaged.
    struct Records {
        std::vector<std::string> records;
        /// Bytes followed that did not make a whole, undamaged record (a write cut short).
        bool cutShort = false;
    };
    /// The records of the journal at path. Nothing, with the reason in failure, when it cannot be
    /// read, or is not a regular file (a pipe, a device) or larger than kMaxBytes: such a path is
    /// refused at once, never read.
    static std::optional<Records> read(const std::string& path, std::string& failure);
    /// The records framed in a journal's bytes (see read); stored records are decrypted.
    static Records parse(std::string_view bytes);
    /// The journals in folder whose file names begin with prefix, by name.
    static std::vector<std::string> list(const std::string& folder, std::string_view prefix);

private:
    JournalFile(std::string path, FileDescriptor file, std::unique_ptr<file_operations::LockFile> lock)
        : m_path(std::move(path)), m_file(std::move(file)), m_lock(std::move(lock))
    {}

    std::string m_path;
    FileDescriptor m_file;
    std::unique_ptr<file_operations::LockFile> m_lock;
};

/// What differs between the systems, for JournalFile.
namespace journal_storage {
/// Empty, with the reason in failure, when there is none of the user's own.
std::string userFolder(std::string& failure);
/// The record as stored: encrypted for the user where the system offers it; nothing when the
/// encryption failed.
std::optional<std::string> protect(std::string_view record);
/// The record from its stored form; nothing when it cannot be decrypted (another user's).
std::optional<std::string> unprotect(std::string_view stored);
/// Opens an existing file to append to, not inherited by programs this one starts.
FileDescriptor openForAppend(const std::string& path);
/// Writes all of data; false on failure (errno says why).
bool writeAll(int fd, std::string_view data);
/// Waits until what was written to fd is on the disk.
bool syncToDisk(int fd);
/// Waits until the names of the folder's files are on the disk (after a replacement).
void syncFolder(const std::string& folder);
} // namespace journal_storage

} // namespace kalvet
