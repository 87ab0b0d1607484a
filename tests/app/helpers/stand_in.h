#pragma once
// What the Windows stand-in programs (opener, updater) share: each is copied into a test's folder
// as NAME.exe beside NAME.cfg, which holds the numbers that say how it behaves.
#include <windows.h>

#include <cstdio>
#include <string>

namespace stand_in {

/// This program's own path without ".exe"; empty when Windows does not tell it.
inline std::wstring ownStem()
{
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return {};
    return std::wstring(module, length - 4);
}

/// Reads `count` integers from STEM.cfg into `values`; false when the file is missing or short.
inline bool readSettings(const std::wstring& stem, int* values, int count)
{
    FILE* config = _wfopen((stem + L".cfg").c_str(), L"r");
    if (config == nullptr)
        return false;
    int read = 0;
    while (read < count && std::fscanf(config, "%d", &values[read]) == 1)
        ++read;
    std::fclose(config);
    return read == count;
}

} // namespace stand_in
