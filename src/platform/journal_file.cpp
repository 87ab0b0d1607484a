#include "platform/journal_file.h"

#include "base/little_endian.h"
#include "base/utf8_path.h"
#include "platform/read_only_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <system_error>

namespace kalvet {

namespace {

// Each record is stored as its length and its CRC-32 (4 bytes each, least significant first),
// then its bytes: a record cut short, or damaged, is found when the file is read.
constexpr std::size_t kRecordHead = 8;

void putWord(std::string& out, std::uint32_t value)
{
    appendLittleEndian(out, value, 4);
}

std::uint32_t wordAt(std::string_view in, std::size_t at)
{
    return static_cast<std::uint32_t>(readLittleEndian(in.substr(at, 4)));
}

std::uint32_t checksum(std::string_view bytes)
{
    return static_cast<std::uint32_t>(
        crc32(crc32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// The record as written to the file; nothing when it could not be encrypted.
std::optional<std::string> framed(std::string_view record)
{
    const std::optional<std::string> stored = journal_storage::protect(record);
    if (!stored)
        return std::nullopt;
    std::string out;
    out.reserve(kRecordHead + stored->size());
    putWord(out, static_cast<std::uint32_t>(stored->size()));
    putWord(out, checksum(*stored));
    return out + *stored;
}

constexpr const char* kNotEncrypted = "записи не удалось зашифровать для этого пользователя";

std::string lockPath(const std::string& path)
{
    return path + ".lock";
}

// Holds the journal at path for this program; a lock left by a program that ended goes first.
std::unique_ptr<file_operations::LockFile> lockJournal(const std::string& path, std::string& failure)
{
    const std::string lock = lockPath(path);
    if (file_operations::isLockHeld(lock)) {
        failure = "журнал несохранённых изменений уже ведёт другая запущенная копия программы";
        return nullptr;
    }
    file_operations::remove(lock);
    file_operations::Failure why;
    std::optional<file_operations::LockFile> held = file_operations::LockFile::create(lock, why);
    if (!held) {
        failure = why.reason;
        return nullptr;
    }
    return std::make_unique<file_operations::LockFile>(std::move(*held));
}

} // namespace

std::string JournalFile::userFolder(std::string& failure)
{
    return journal_storage::userFolder(failure);
}

JournalFile::Claim JournalFile::claim(const std::string& path, std::string& failure)
{
    return lockJournal(path, failure);
}

std::optional<JournalFile> JournalFile::start(const std::string& path, const std::vector<std::string>& records,
                                              std::string& failure, Claim claimed)
{
    Claim lock = claimed ? std::move(claimed) : lockJournal(path, failure);
    if (!lock)
        return std::nullopt;
    // Written beside it and put in its place once on the disk: the journal there before stays
    // whole until the new one is.
    std::string bytes;
    for (const std::string& record : records) {
        const std::optional<std::string> stored = framed(record);
        if (!stored) {
            failure = kNotEncrypted;
            return std::nullopt;
        }
        bytes += *stored;
    }
    const std::string fresh = path + ".new";
    file_operations::remove(fresh);
    {
        FileDescriptor file = file_operations::createExclusive(fresh);
        if (!file || !journal_storage::writeAll(file.get(), bytes) || !journal_storage::syncToDisk(file.get())) {
            failure = file_operations::reasonOf(errno);
            file.reset();
            file_operations::remove(fresh);
            return std::nullopt;
        }
    }
    file_operations::Failure why;
    if (!file_operations::replace(fresh, path, why)) {
        failure = why.reason;
        file_operations::remove(fresh);
        return std::nullopt;
    }
    journal_storage::syncFolder(utf8FromPath(pathFromUtf8(path).parent_path()));
    FileDescriptor file = journal_storage::openForAppend(path);
    if (!file) {
        failure = file_operations::reasonOf(errno);
        return std::nullopt;
    }
    return JournalFile(path, std::move(file), std::move(lock));
}

bool JournalFile::append(std::string_view record, std::string& failure)
{
    const std::optional<std::string> stored = framed(record);
    if (!stored) {
        failure = kNotEncrypted;
        return false;
    }
    if (journal_storage::writeAll(m_file.get(), *stored) && journal_storage::syncToDisk(m_file.get()))
        return true;
    failure = file_operations::reasonOf(errno);
    return false;
}

void JournalFile::remove()
{
    m_file.reset();
    file_operations::remove(m_path);
}

bool JournalFile::held(const std::string& path)
{
    return file_operations::isLockHeld(lockPath(path));
}

std::optional<JournalFile::Records> JournalFile::read(const std::string& path, std::string& failure)
{
    std::string bytes;
    try {
        // Only a regular file of a stated size is read: a pipe would keep the program waiting, a
        // device such as /dev/zero never ends.
        RegularFile opened = openRegularFile(path);
        if (!opened.file) {
            failure = "это не обычный файл";
            return std::nullopt;
        }
        if (opened.file->size() > kMaxBytes) {
            failure = "файл больше " + std::to_string(kMaxBytes >> 20) + " МБ";
            return std::nullopt;
        }
        bytes.resize(static_cast<std::size_t>(opened.file->size()));
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t got = opened.file->read(bytes.data() + done, bytes.size() - done);
            if (got == 0)
                break;
            done += got;
        }
        bytes.resize(done);
    } catch (const std::system_error& error) {
        failure = file_operations::reasonOf(error.code().value());
        return std::nullopt;
    }
    return parse(bytes);
}

JournalFile::Records JournalFile::parse(std::string_view bytes)
{
    Records out;
    std::size_t at = 0;
    while (at + kRecordHead <= bytes.size()) {
        const std::size_t size = wordAt(bytes, at);
        if (size > bytes.size() - at - kRecordHead)
            break; // cut short
        const std::string_view stored(bytes.data() + at + kRecordHead, size);
        if (checksum(stored) != wordAt(bytes, at + 4))
            break; // damaged: what follows cannot be trusted either
        std::optional<std::string> record = journal_storage::unprotect(stored);
        if (!record)
            break;
        out.records.push_back(std::move(*record));
        at += kRecordHead + size;
    }
    out.cutShort = at < bytes.size();
    return out;
}

std::vector<std::string> JournalFile::list(const std::string& folder, std::string_view prefix)
{
    std::vector<std::string> found;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(pathFromUtf8(folder), error)) {
        const std::string name = utf8FromPath(entry.path().filename());
        if (name.starts_with(prefix) && !name.ends_with(".lock") && !name.ends_with(".new"))
            found.push_back(utf8FromPath(entry.path()));
    }
    std::sort(found.begin(), found.end());
    return found;
}

} // namespace kalvet
