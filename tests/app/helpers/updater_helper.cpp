// A stand-in for the updater in the window tests of the Windows build (where the updater is a
// program, not a shell script). Copied into a test's folder as Orvik_Update.exe beside
// Orvik_Update.cfg, which holds "SLEEP-MILLISECONDS". It appends its process id and a line break
// to updater-runs.txt in its working directory, then sleeps that long and ends.
#include <windows.h>

#include <cstdio>
#include <string>

int main()
{
    wchar_t module[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, module, MAX_PATH);
    if (length == 0 || length >= MAX_PATH)
        return 100;
    const std::wstring self(module, length);
    const std::wstring stem = self.substr(0, self.size() - 4); // without ".exe"

    int sleepMs = 0;
    FILE* config = _wfopen((stem + L".cfg").c_str(), L"r");
    if (config == nullptr)
        return 101;
    const int read = std::fscanf(config, "%d", &sleepMs);
    std::fclose(config);
    if (read != 1)
        return 101;

    FILE* runs = _wfopen(L"updater-runs.txt", L"ab");
    if (runs == nullptr)
        return 102;
    std::fprintf(runs, "%lu\n", GetCurrentProcessId());
    std::fclose(runs);

    Sleep(static_cast<DWORD>(sleepMs));
    return 0;
}
