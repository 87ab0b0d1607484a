#include "platform/journal_file.h"

#include "base/utf8_path.h"

#include <windows.h>
#include <dpapi.h>
#include <fcntl.h>
#include <io.h>
#include <shlobj.h>

#include <cstdlib>

namespace kalvet::journal_storage {

namespace {

// The local application data folder: where the system puts it for this user (%LOCALAPPDATA%).
std::filesystem::path localAppData()
{
    if (const wchar_t* named = _wgetenv(L"LOCALAPPDATA"); named && *named)
        return std::filesystem::path(named);
    PWSTR known = nullptr;
    std::filesystem::path folder;
    if (SHGetKnownFolderPath(FOLDERID_LocalAppData, 0, nullptr, &known) == S_OK)
        folder = known;
    CoTaskMemFree(known);
    return folder;
}

// A block of memory the data protection calls hand back, freed with LocalFree.
struct ProtectedBlob {
    DATA_BLOB blob{0, nullptr};
    ~ProtectedBlob()
    {
        if (blob.pbData)
            LocalFree(blob.pbData);
    }
};

DATA_BLOB blobOf(std::string_view bytes)
{
    return DATA_BLOB{static_cast<DWORD>(bytes.size()), reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data()))};
}

} // namespace

std::string userFolder(std::string& failure)
{
    const std::filesystem::path base = localAppData();
    if (base.empty()) {
        failure = "система не называет папку данных пользователя (LOCALAPPDATA)";
        return {};
    }
    // The local application data folder is the user's own; the folder made in it inherits that.
    const std::filesystem::path folder = base / L"Kalvet";
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const std::filesystem::file_status status = std::filesystem::symlink_status(folder, error);
    if (std::filesystem::is_symlink(status) || !std::filesystem::is_directory(status)) {
        failure = utf8FromPath(folder) + " — не папка, которую можно использовать";
        return {};
    }
    return utf8FromPath(folder);
}

std::optional<std::string> protect(std::string_view record)
{
    // Encrypted with a key of this user's logon: another account on the computer cannot read it.
    DATA_BLOB in = blobOf(record);
    ProtectedBlob out;
    if (!CryptProtectData(&in, L"Kalvet", nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

std::optional<std::string> unprotect(std::string_view stored)
{
    DATA_BLOB in = blobOf(stored);
    ProtectedBlob out;
    if (stored.empty()
        || !CryptUnprotectData(&in, nullptr, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out.blob))
        return std::nullopt;
    return std::string(reinterpret_cast<const char*>(out.blob.pbData), out.blob.cbData);
}

FileDescriptor openForAppend(const std::string& path)
{
    return FileDescriptor(_wopen(pathFromUtf8(path).c_str(), _O_WRONLY | _O_APPEND | _O_BINARY | _O_NOINHERIT));
}

bool writeAll(int fd, std::string_view data)
{
    while (!data.empty()) {
        const int n = _write(fd, data.data(), static_cast<unsigned>(data.size()));
        if (n <= 0)
            return false;
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

bool syncToDisk(int fd)
{
    return _commit(fd) == 0;
}

void syncFolder(const std::string&)
{
    // NTFS records the replacement in its own journal: nothing to flush here.
}

} // namespace kalvet::journal_storage
