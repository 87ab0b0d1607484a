/*
 * Backs the probe tests on Windows by copying a ready-built program into place and by reading and
 * changing the environment through the wide-character API, with Qt converting to and from UTF-8.
 */
#include "launcher_probe.h"

#include <QCoreApplication>
#include <QString>

#include <system_error>

#include <windows.h>

namespace kalvet::test {

namespace fs = std::filesystem;

void placeProbe(const fs::path& file)
{
    const fs::path probe = fs::path(QCoreApplication::applicationDirPath().toStdWString()) / KALVET_PROBE_PROGRAM;
    fs::copy_file(probe, file, fs::copy_options::overwrite_existing);
}

std::optional<std::string> environmentVariable(const char* name)
{
    const std::wstring wideName = QString::fromUtf8(name).toStdWString();
    // With no buffer the call returns the size needed, terminator included: 4 for "abc". A
    // variable set to empty text thus gives 1, and 0 means it is not set.
    const DWORD length = ::GetEnvironmentVariableW(wideName.c_str(), nullptr, 0);
    if (length == 0)
        return std::nullopt;
    std::wstring value(length, L'\0');
    // The second call returns the length without the terminator, 3 for "abc", so the resize drops
    // the trailing null.
    value.resize(::GetEnvironmentVariableW(wideName.c_str(), value.data(), length));
    return QString::fromStdWString(value).toStdString();
}

void setEnvironmentVariable(const char* name, const std::optional<std::string>& value)
{
    const std::wstring wideName = QString::fromUtf8(name).toStdWString();
    const std::wstring wideValue = value ? QString::fromStdString(*value).toStdWString() : std::wstring();
    // A null value removes the variable. Removing one that is not set reports
    // ERROR_ENVVAR_NOT_FOUND, which is accepted because the wanted state already holds.
    if (!::SetEnvironmentVariableW(wideName.c_str(), value ? wideValue.c_str() : nullptr)
        && (value || ::GetLastError() != ERROR_ENVVAR_NOT_FOUND))
        throw std::system_error(static_cast<int>(::GetLastError()), std::system_category(), name);
}

std::vector<std::pair<std::string, fs::path>> systemLookupFolders()
{
    wchar_t folder[MAX_PATH] = {};
    const UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return {{"system", fs::path(std::wstring(folder, length < MAX_PATH ? length : 0))}};
}

} // namespace kalvet::test
