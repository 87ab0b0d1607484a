// A stand-in for the updater in the window tests of the Windows build (where the updater is a
// program, not a shell script). Copied into a test's folder as Orvik_Update.exe beside
// Orvik_Update.cfg, which holds "SLEEP-MILLISECONDS". It appends its process id and a line break
// to updater-runs.txt in its working directory, then sleeps that long and ends.
#include "stand_in.h"

#include <cstdio>
#include <string>

int main()
{
    const std::wstring stem = stand_in::ownStem();
    if (stem.empty())
        return 100;
    int sleepMs = 0;
    if (!stand_in::readSettings(stem, &sleepMs, 1))
        return 101;

    FILE* runs = _wfopen(L"updater-runs.txt", L"ab");
    if (runs == nullptr)
        return 102;
    std::fprintf(runs, "%lu\n", GetCurrentProcessId());
    std::fclose(runs);

    Sleep(static_cast<DWORD>(sleepMs));
    return 0;
}
