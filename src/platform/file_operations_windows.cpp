/*
 * Carries out the file operations through wide-character calls, converting UTF-8 paths with
 * pathFromUtf8(). Failures are worded by windowsReason() from GetLastError(), except in
 * createExclusive(), which goes through the C run-time and leaves errno to its caller. A lock is
 * an open handle that shares nothing: LockFile keeps it, and isLockHeld() detects it by trying to
 * open the same path.
 */
#include "platform/file_operations.h"

#include "base/utf8_path.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

namespace kalvet::file_operations {

namespace {

// Gives INVALID_FILE_ATTRIBUTES on failure. That value has all bits set, so callers must rule it
// out before testing a single bit.
DWORD attributesOf(const std::string& path)
{
    return GetFileAttributesW(pathFromUtf8(path).c_str());
}

/// The reason of a Windows API failure, from GetLastError(); `target` is the file being replaced.
std::string windowsReason(DWORD code, const std::string& target)
{
    switch (code) {
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return "файл открыт в другой программе (например, в Excel); закройте его и повторите экспорт";
    case ERROR_ACCESS_DENIED: {
        // Access denied has several causes; only the read-only attribute can be told apart here,
        // so otherwise the message names both remaining ones.
        const DWORD attributes = attributesOf(target);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0)
            return "файл доступен только для чтения";
        return "нет доступа к файлу: он открыт в другой программе или нет прав на запись";
    }
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND: return "файл или папка не найдены";
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL: return "на диске нет места";
    case ERROR_WRITE_PROTECT: return "диск защищен от записи";
    default: return "системная ошибка " + std::to_string(code);
    }
}

} // namespace

FileDescriptor createExclusive(const std::string& path)
{
    // The permissions the folder passes on; child programs do not inherit the descriptor.
    return FileDescriptor(_wopen(pathFromUtf8(path).c_str(), _O_WRONLY | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                                 _S_IREAD | _S_IWRITE));
}

std::string pathInFolder(const std::string& folder, const std::string& name)
{
    return folder + "\\" + name;
}

bool flushToDisk(const std::string& path, Failure& failure)
{
    // FlushFileBuffers() demands write access, though nothing is written through this handle.
    const HANDLE file = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.reason = windowsReason(GetLastError(), path);
        return false;
    }
    const bool flushed = FlushFileBuffers(file) != 0;
    // The error is read before CloseHandle(), which could overwrite it.
    if (!flushed)
        failure.reason = windowsReason(GetLastError(), path);
    CloseHandle(file);
    return flushed;
}

bool replace(const std::string& from, const std::string& to, Failure& failure)
{
    // Write-through makes the call return only once the move is on disk. Copying is not allowed,
    // so a move to another volume fails instead of turning into a copy that could stop halfway.
    if (MoveFileExW(pathFromUtf8(from).c_str(), pathFromUtf8(to).c_str(),
                    MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        return true;
    // The reason is sought at `to`, since a read-only file there blocks the replacement.
    failure.reason = windowsReason(GetLastError(), to);
    return false;
}

bool remove(const std::string& path)
{
    return DeleteFileW(pathFromUtf8(path).c_str()) != 0;
}

FileKind kindOf(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return FileKind::Missing;
    // Tested before the folder bit, because a junction or a link to a folder carries both.
    if ((attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0)
        return FileKind::Link;
    if ((attributes & FILE_ATTRIBUTE_DIRECTORY) != 0)
        return FileKind::Folder;
    return FileKind::Regular;
}

std::optional<LockFile> LockFile::create(const std::string& path, Failure& failure)
{
    // No sharing: any other open of the file fails while this program holds it, and Windows
    // deletes it when the handle is closed, also when the program is killed.
    const HANDLE file = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, 0, nullptr,
                                    CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        failure.reason = windowsReason(GetLastError(), path);
        return std::nullopt;
    }
    return LockFile(path, reinterpret_cast<std::intptr_t>(file));
}

LockFile::~LockFile()
{
    // Closing is enough to remove the file, which was opened with delete-on-close.
    if (m_handle != -1)
        CloseHandle(reinterpret_cast<HANDLE>(m_handle));
}

bool isLockHeld(const std::string& path)
{
    // This open shares everything, so it does not itself demand exclusive use; LockFile's handle
    // still refuses it by sharing nothing.
    const HANDLE file
        = CreateFileW(pathFromUtf8(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return false;
    }
    const DWORD error = GetLastError();
    // Only a missing file or folder means no holder; a sharing violation and every other error
    // count as held.
    return error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND;
}

bool isReadOnly(const std::string& path)
{
    const DWORD attributes = attributesOf(path);
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0
        && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

} // namespace kalvet::file_operations
